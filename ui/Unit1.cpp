#include "Unit1.h"

#include "DataBinding.h"
#include "PhoneBook.h"
#include "StoreImport.h"
#include "TApplication.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>

TForm1* Form1 = nullptr;

namespace {

// The local files among `data` that an import can read, told by their names; none unless every
// dropped item is one.
std::vector<std::filesystem::path> contactFiles(const QMimeData* data)
{
    std::vector<std::filesystem::path> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        QString suffix = QFileInfo(url.path()).suffix().toLower();
        // One unsuitable item empties the whole list, so a.vcf dropped with b.txt imports nothing.
        // The suffix was lower-cased above, so A.VCF is accepted.
        if (!url.isLocalFile() || (suffix != "vcf" && suffix != "csv" && suffix != "db"))
            return {};
        files.emplace_back(url.toLocalFile().toStdString());
    }
    return files;
}

} // namespace

TForm1::TForm1(QWidget* parent) : TForm(parent)
{
    setupUi(this);
    // The table's stored settings. It opens last, once every control of the window is linked.
    DataSource1.Name = "DataSource1";
    DataSource1.SetDataSet(&Table1);
    LockKeeper1.SetDataSource(&DataSource1);
    Table1.Name = "Table1";
    PhoneBook::ConfigureFromEnvironment(Table1);
    DataBinding::bind(this, {{"DataSource1", &DataSource1}});
    setAcceptDrops(true);
    Table1.SetActive(true);
}

void TForm1::YusoftGradientButton1Click()
{
    Form2->ShowModal();
}

void TForm1::YusoftGradientButton2Click()
{
    Form3->ShowModal();
}

void TForm1::YusoftGradientButton3Click()
{
    Form1->Table1.Next();
}

void TForm1::YusoftGradientButton4Click()
{
    Form1->Table1.Prior();
}

void TForm1::YuSoftLabel1Click()
{
    AboutBox->Show();
}

void TForm1::YuSoftLabel2Click()
{
    Form1->Close();
}

void TForm1::YuSoftLabel3Click()
{
    Application->Minimize();
}

void TForm1::ImportFiles(const std::vector<std::filesystem::path>& files)
{
    std::string summary;
    // The lambda fills summary by reference for the message below. An exception leaving this call
    // skips that message and reaches the caller.
    Table1.ApplyBulk([&](engine::Store& store) {
        exchange::ImportSummary result = exchange::StoreImport::run(store, files, {});
        summary = result.line();
        return result.firstImported;
    });
    QMessageBox::information(this, Application->Title(), QString::fromStdString(summary));
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers the drop only if the drag was accepted on entering, so unsuitable files are
    // refused here already.
    if (!contactFiles(event->mimeData()).empty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    std::vector<std::filesystem::path> files = contactFiles(event->mimeData());
    if (files.empty())
        return;
    event->acceptProposedAction();
    // Qt does not support exceptions passing through its event handlers, so a failed import must
    // be caught before this one returns.
    try {
        ImportFiles(files);
    } catch (...) {
        TApplication::HandleEventException(std::current_exception());
    }
}
