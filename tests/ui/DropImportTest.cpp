// Contact files dropped on the main window are imported: a pending change is settled first, the
// summary is shown, and the first imported entry becomes current; a read-only phone book or a
// bad file changes nothing and says why.
#include "WindowFixture.h"

#include "MessageBoxes.h"
#include "PhoneBook.h"
#include "TableFile.h"
#include "Unit1.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Drops `files` on the middle of the main window, as a file manager would; returns whether the
// window took the drop.
bool drop(const std::vector<fs::path>& files)
{
    // Both events only point at `data`, so it has to outlive them; sendEvent returns after the
    // window has handled the event, which makes a local enough.
    QMimeData data;
    QList<QUrl> urls;
    for (const fs::path& file : files)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    data.setUrls(urls);
    QPoint centre = Form1->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form1, &enter);
    // Events sent by hand skip Qt's own rule that a widget which refuses the drag gets no drop, so
    // the rule is applied here.
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form1, &dropped);
    return dropped.isAccepted();
}

// Reads the first names from the file itself, in table order, and not through Form1->Table1, so
// that a value the window merely holds is not taken for a stored one.
std::vector<std::string> storedNames(const std::string& directory)
{
    auto table = engine::TableFile::open(directory, PhoneBook::TableName, {.readOnly = true});
    std::vector<std::string> names;
    for (auto row = table->first(); row; row = table->next(*row))
        names.push_back(row->values[0]);
    return names;
}

} // namespace

class DropImportTest : public WindowFixture {
protected:
    fs::path write(const std::string& name, const std::string& text)
    {
        fs::path file = m_files.path() / name;
        // The unnamed stream is closed at the end of this statement, so the text is on file before
        // the path is returned. Binary mode keeps the line ends as the test wrote them.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    TempDir m_files;
};

TEST_F(DropImportTest, APendingChangeIsPostedThenTheFirstImportedEntryIsShown)
{
    makePhoneBook({{"Ali", "Kaya", "1", ""}, {"Zeki", "Uç", "2", ""}});
    createWindows();
    Form1->Table1.Edit();
    // Set but not posted: the table is still in edit state when the files arrive.
    Form1->Table1.FieldByName("TELEFON1").SetAsString("0532 111");
    // N puts the surname first, so the cards hold Nur Işık and Can Öz. Nur comes first in the file
    // but Can comes first in the table, which lets the check on DBText1 tell the first imported
    // entry from the first one in table order.
    fs::path cards = write("yeni.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Işık;Nur;;;\r\n"
                                       "TEL:0533\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\n"
                                       "N:Öz;Can;;;\r\nEND:VCARD\r\n");
    MessageBoxes boxes;
    ASSERT_TRUE(drop({cards}));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"2 added, 0 replaced, 0 skipped"});
    EXPECT_EQ(Form1->Table1.State(), dsBrowse);
    EXPECT_EQ(Form1->DBText1->text().toStdString(), "Nur") << "the first imported entry";
    EXPECT_EQ(storedNames(dataDirectory()),
              (std::vector<std::string>{"Ali", "Can", "Nur", "Zeki"}));
    // Locate moves the current entry, so it has to come after the check of what the import left
    // showing.
    ASSERT_TRUE(Form1->Table1.Locate("AD", "Ali", 0));
    EXPECT_EQ(Form1->Table1.FieldByName("TELEFON1").AsString(), "0532 111");
}

TEST_F(DropImportTest, ABadFileOrAReadOnlyBookChangesNothingAndSaysWhy)
{
    makePhoneBook({{"Ali", "Kaya", "1", ""}});
    createWindows();
    fs::path good = write("iyi.csv", "AD,SOYAD\nVeli,Uç\n");
    fs::path bad = write("bozuk.vcf", "BEGIN:VCARD\nVERSION:3.0\nN:Işık;Nur;;;\n");
    {
        MessageBoxes boxes;
        // The drop counts as taken even though the import fails; the failure is reported in the
        // box. The good file comes first, so the check below shows that nothing of it was stored
        // before the bad one was met.
        ASSERT_TRUE(drop({good, bad}));
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find("bozuk.vcf:1"), std::string::npos) << boxes.texts[0];
    }
    EXPECT_EQ(storedNames(dataDirectory()), std::vector<std::string>{"Ali"});

    destroyWindows();
    createWindows();
    Form1->Table1.Close();
    // Set between Close and Open, so that the table is opened with the flag already in place.
    Form1->Table1.ReadOnly = true;
    Form1->Table1.Open();
    MessageBoxes boxes;
    ASSERT_TRUE(drop({good}));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Cannot modify a read-only dataset."});
    EXPECT_EQ(storedNames(dataDirectory()), std::vector<std::string>{"Ali"});
    EXPECT_FALSE(drop({write("notlar.txt", "Ali")})) << "only contact files are taken";
}

TEST_F(DropImportTest, AFilePastTheImportLimitIsRefusedUnreadAndChangesNothing)
{
    makePhoneBook({{"Ali", "Kaya", "1", ""}});
    createWindows();
    fs::path big = write("büyük.csv", "");
    // 1 << 30 is 1073741824, so the file has 1073741825 bytes, one more than an import may read.
    fs::resize_file(big, (std::uintmax_t{1} << 30) + 1); // sparse: it costs no disk
    MessageBoxes boxes;
    ASSERT_TRUE(drop({big}));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find(big.string() + ": too large: an import reads at most 1 GiB "
                                                 "(1073741824 bytes) from all its files together"),
              std::string::npos)
        << boxes.texts[0];
    EXPECT_EQ(storedNames(dataDirectory()), std::vector<std::string>{"Ali"});
}
