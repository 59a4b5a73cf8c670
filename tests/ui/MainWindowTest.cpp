/*
 * Steps through phone books with the main window's arrow buttons and reads the outcome from its
 * four DBText labels. Other tests look at the window's pixels and mask, collect Qt's messages
 * while it is built, or construct a TForm1 directly to catch what its constructor throws. The
 * usual order is makePhoneBook(), then createWindows(); the failure tests leave both out.
 */
#include "WindowFixture.h"

#include "EDBEngineError.h"
#include "Unit1.h"

#include <QImage>

namespace {

std::vector<std::string> shownEntry()
{
    return {Form1->DBText1->text().toStdString(), Form1->DBText2->text().toStdString(),
            Form1->DBText3->text().toStdString(), Form1->DBText4->text().toStdString()};
}

} // namespace

using MainWindowTest = WindowFixture;

TEST_F(MainWindowTest, StepsThroughTheEntriesWithTheArrowButtons)
{
    // The third book is written as Zeki, Ayşe, Çınar but shown as Ayşe, Çınar, Zeki, so stepping
    // follows the sorted first names. A step past either end stays put: "<" on Ayşe still shows
    // Ayşe, and the third ">" still shows Zeki.
    struct Case {
        std::vector<std::vector<std::string>> entries;
        std::vector<std::string> clicks; // ">" or "<"
        std::vector<std::string> shownFirstNames;
    } cases[] = {
        {{}, {">", "<", ">"}, {"", "", ""}},
        {{{"Ali", "Kaya", "0532", "0212"}}, {">", ">", "<"}, {"Ali", "Ali", "Ali"}},
        {{{"Zeki", "Ak", "1", ""}, {"Ayşe", "Ün", "2", ""}, {"Çınar", "Er", "3", ""}},
         {"<", ">", ">", ">", "<", "<", "<"},
         {"Ayşe", "Çınar", "Zeki", "Zeki", "Çınar", "Ayşe", "Ayşe"}},
    };
    for (const Case& c : cases) {
        // The old windows go before the data directory is replaced, and the new book must exist
        // before createWindows() opens it.
        destroyWindows();
        freshDataHome();
        makePhoneBook(c.entries);
        createWindows();
        for (size_t i = 0; i < c.clicks.size(); ++i) {
            click(c.clicks[i] == ">" ? static_cast<QWidget*>(Form1->YusoftGradientButton3)
                                     : static_cast<QWidget*>(Form1->YusoftGradientButton4));
            EXPECT_EQ(shownEntry()[0], c.shownFirstNames[i]) << "click " << i;
        }
    }
}

TEST_F(MainWindowTest, ShowsAllFourFieldsAndADoubleClickStepsOnce)
{
    makePhoneBook(
        {{"Ali", "Kaya", "0532 111", "0212 222"}, {"Berk", "Ok", "", ""}, {"Cem", "Su", "", ""}});
    createWindows();
    EXPECT_EQ(shownEntry(), (std::vector<std::string>{"Ali", "Kaya", "0532 111", "0212 222"}));
    // A third entry is there so that a double click counted as two steps would show Cem.
    doubleClick(Form1->YusoftGradientButton3);
    EXPECT_EQ(shownEntry()[0], "Berk");
}

TEST_F(MainWindowTest, AWideNameIsCentredAndCutAtBothSides)
{
    std::string wide(60, 'W');
    makePhoneBook({{wide, "", "", ""}});
    createWindows();
    // An opaque label paints its own background into the grab, against which a gray level below
    // 100 counts as ink.
    Form1->DBText1->setTransparent(false);
    QImage image = Form1->DBText1->grab().toImage();
    auto inked = [&](int x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) < 100)
                return true;
        }
        return false;
    };
    // Two columns are tried at each edge, since a gap between strokes may fall on the outermost
    // one.
    EXPECT_TRUE(inked(0) || inked(1));
    EXPECT_TRUE(inked(image.width() - 1) || inked(image.width() - 2));
}

TEST_F(MainWindowTest, MissingDataDirectoryFailsTheWindowWithTheEngineError)
{
    ::setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    try {
        // Built as a local, so that the constructor's exception reaches the catch below. No phone
        // book was made, so the directory named in the message does not exist.
        TForm1 window;
        ADD_FAILURE() << "the window opened without a phone book";
    } catch (const EDBEngineError& error) {
        EXPECT_EQ(std::string(error.what()), "Directory does not exist.\r\n" + dataDirectory());
    }
}

TEST_F(MainWindowTest, NoHomeAndNoDataHomeFailsTheWindowWithAClearError)
{
    // Copied before unsetenv, which may invalidate the pointer from getenv. The environment
    // belongs to the whole process, so later tests need HOME back.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    try {
        TForm1 window;
        ADD_FAILURE() << "the window opened without a data directory";
    } catch (const EDatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("HOME"), std::string::npos) << error.what();
    }
    ::setenv("HOME", home.c_str(), 1);
}

TEST_F(MainWindowTest, TheWindowIsCutToThePictureOutline)
{
    makePhoneBook({});
    createWindows();
    QRegion mask = Form1->mask();
    EXPECT_EQ(Form1->size(), QSize(264, 321));
    EXPECT_FALSE(mask.contains(QPoint(0, 0))) << "white corner lies outside";
    EXPECT_FALSE(mask.contains(QPoint(2, 318)));
    EXPECT_TRUE(mask.contains(QPoint(140, 140))) << "the screen lies inside";
    // The list type is spelled out because the controls are of different classes and no common
    // type would be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{
             Form1->YusoftGradientButton1, Form1->YusoftGradientButton4, Form1->YuSoftLabel1,
             Form1->YuSoftLabel2, Form1->YuSoftLabel3, Form1->DBText1, Form1->DBText4}) {
        EXPECT_TRUE(mask.contains(control->geometry().center()))
            << control->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, CreatingTheWindowsWarnsOfNothing)
{
    // Static because Qt takes a plain function pointer as handler, so the lambda cannot capture.
    // It outlives the test body and is therefore emptied first.
    static std::vector<std::string> messages;
    messages.clear();
    makePhoneBook({{"Ali", "Kaya", "", ""}});
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            messages.push_back(text.toStdString());
        });
    createWindows();
    qInstallMessageHandler(previous);
    EXPECT_EQ(messages, std::vector<std::string>{});
}
