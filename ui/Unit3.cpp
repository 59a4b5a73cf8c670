#include "Unit3.h"

#include "DataBinding.h"
#include "Unit1.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : TForm(parent)
{
    Q_ASSERT_X(Form1, "TForm3", "the main window, with the table, is created first");
    setupUi(this);
    // The labels size themselves to their texts; the stored widths fit them only in the original
    // font, and "Soyad" would lose its last letter.
    label->adjustSize();
    Label1->adjustSize();
    // The edits name the main window's data source; it is resolved once the whole layout is read,
    // so the first notice replaces the stored texts with the current entry.
    DataBinding::bind(this, {{"Form1.DataSource1", &Form1->DataSource1}});
}

void TForm3::CoolButton1Click()
{
    Form3->setModalResult(mrOk);
}

void TForm3::CoolButton2Click()
{
    Form3->setModalResult(mrCancel);
}
