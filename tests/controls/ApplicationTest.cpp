/*
 * Checks the global Application object: the texts it derives for titles and error boxes, how it
 * catches exceptions, and how it creates, runs, minimises and destroys forms; a last test covers
 * tooltips. An error box blocks its caller until it is closed, so tests hand a function to later()
 * first, which then runs inside the box's event loop, records what it sees and clicks OK. Forms
 * are reached through global pointers that CreateForm sets and DestroyForms clears. Tests that run
 * the main loop to its end do so in a child process.
 */
#include "Exception.h"
#include "TApplication.h"
#include "TForm.h"
#include "TYusoftGradientButton.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QMessageBox>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

class TitleRule : public ::testing::TestWithParam<TextCase> {};

// The folder is dropped first, so the dot in "/opt/v1.2/PELINTA" does not cut the name.
// "PHONE.BOOK.EXE" is cut to "PHONE" and becomes "Phone". The first letter is kept as it is, so
// "phone.exe" gives "phone".
TEST_P(TitleRule, TakesNameBeforeFirstDotWithLowerCaseAfterFirstLetter)
{
    EXPECT_EQ(TApplication::TitleFromExecutable(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Names, TitleRule,
    ::testing::Values(TextCase{"PHONE.EXE", "Phone"}, TextCase{"phone.exe", "phone"},
                      TextCase{"PHONE.BOOK.EXE", "Phone"}, TextCase{"Pelinta", "Pelinta"},
                      TextCase{"/usr/local/bin/Pelinta", "Pelinta"},
                      TextCase{"/opt/v1.2/PELINTA", "Pelinta"}, TextCase{"", ""}));

TEST(Title, IsTheRuleAppliedToTheRunningExecutable)
{
    // On Linux this link points to the running program, so the expected title does not come from
    // Application itself.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    EXPECT_EQ(Application->Title(), TApplication::TitleFromExecutable(exe));
    EXPECT_EQ(Application->Title(), QStringLiteral("controls_tests"));
}

class ErrorBoxTextRule : public ::testing::TestWithParam<TextCase> {};

// The last character decides by its code: a dot is added when it is greater than '.' (46). So '/'
// (47), ':' (58), digits and letters get one, 'ş' included, while '!', ')', ',' and '-' lie below
// and do not. An empty text stays empty.
TEST_P(ErrorBoxTextRule, AddsOneDotAfterCharactersAboveDot)
{
    EXPECT_EQ(TApplication::ErrorBoxText(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxTextRule,
    ::testing::Values(TextCase{"Key violation.", "Key violation."},
                      TextCase{"Table does not exist", "Table does not exist."},
                      TextCase{"Error 42", "Error 42."}, TextCase{"Field:", "Field:."},
                      TextCase{"a/", "a/."}, TextCase{"Ağ hatası ş", "Ağ hatası ş."},
                      TextCase{"Stop!", "Stop!"}, TextCase{"(see log)", "(see log)"},
                      TextCase{"one,", "one,"}, TextCase{"range -", "range -"}, TextCase{"", ""}));

// What a message box showed while it was up. The defaults stand for "no box came", so a test can
// tell that case by shown alone.
struct BoxSeen {
    bool shown = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool mainBlocked = false;
    bool otherBlocked = false;
    bool othersEnabled = false;
};

// Closes the next message box that comes up and records what it showed.
void closeNextBox(BoxSeen& seen)
{
    // Has to be set up before the box opens, since opening it blocks the caller. The function
    // keeps a reference to seen, so seen must live until it has run.
    later([&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Filled in the order of the struct's fields, and before the click, because the blocked
        // state holds only while the box is up.
        seen = {true,
                box->windowTitle(),
                box->text(),
                box->icon(),
                box->standardButtons(),
                TApplication::IsBlockedByModal(MainWindow),
                TApplication::IsBlockedByModal(SecondWindow),
                MainWindow && MainWindow->isEnabled() && SecondWindow && SecondWindow->isEnabled()};
        box->button(QMessageBox::Ok)->click();
    });
}

class ErrorBox : public FormsTest {};

TEST_F(ErrorBox, IsACriticalBoxWithOneOkCaptionedWithTheTitle)
{
    createTwoForms();
    showAndWait(MainWindow);
    showAndWait(SecondWindow);
    // Makes the second form the active one, so that the last check can tell whether the box gives
    // activation back to it and not to the main form.
    SecondWindow->activateWindow();
    BoxSeen seen;
    closeNextBox(seen);

    Application->ShowException(std::runtime_error("Table does not exist"));

    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, Application->Title());
    EXPECT_EQ(seen.text, QStringLiteral("Table does not exist."));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(seen.mainBlocked);
    EXPECT_TRUE(seen.otherBlocked);
    EXPECT_TRUE(seen.othersEnabled) << "blocked windows keep their look";
    // Closing the box must lift the block again.
    EXPECT_FALSE(TApplication::IsBlockedByModal(MainWindow));
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == SecondWindow; }));
}

TEST_F(ErrorBox, ShowsMarkupAsPlainText)
{
    BoxSeen seen;
    closeNextBox(seen);
    Application->ShowException(std::runtime_error("<b>AD</b> is required"));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, QStringLiteral("<b>AD</b> is required."));
}

// Throws from inside event delivery. The action runs for QEvent::User alone, so other events pass
// through, and it must be set before such an event is sent, as calling an empty std::function
// throws an exception of its own.
class Thrower : public QObject {
public:
    std::function<void()> action;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            action();
        return QObject::event(event);
    }
};

// One thing to throw and what should be seen of it; text is compared only when a box is expected.
struct EscapeCase {
    const char* name;
    std::function<void()> raise;
    bool boxShown;
    const char* text;
};

class ExceptionEscapingAnEvent : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ExceptionEscapingAnEvent, IsCaughtAsALastResortAndShownUnlessSilent)
{
    // The counter runs on through the whole program, so the test compares it with its value at the
    // start.
    const int lastResortCatches = Application->LastResortCatches();
    Thrower thrower;
    thrower.action = GetParam().raise;
    BoxSeen seen;
    closeNextBox(seen);
    QWidget grabber;
    grabber.show();
    // A handler may throw while a widget has the mouse grabbed. The grab must be gone afterwards,
    // or the mouse would not reach other windows.
    grabber.grabMouse();

    QEvent event(QEvent::User);
    // Returns normally only because the exception is caught on its way out of the event handler;
    // otherwise it would leave the test body here.
    QApplication::sendEvent(&thrower, &event);

    EXPECT_EQ(Application->LastResortCatches(), lastResortCatches + 1);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(seen.shown, GetParam().boxShown);
    if (GetParam().boxShown) {
        EXPECT_EQ(seen.text, QString::fromUtf8(GetParam().text));
    }
    QApplication::processEvents(); // lets the unused timer of the silent case run out
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExceptionEscapingAnEvent,
    ::testing::Values(EscapeCase{"StdException", [] { throw std::runtime_error("Key violation"); },
                                 true, "Key violation."},
                      EscapeCase{"Silent", [] { throw EAbort(); }, false, ""},
                      EscapeCase{"NotAnException", [] { throw 42; }, true, "Unknown error."}),
    [](const auto& info) { return std::string(info.param.name); });

// Declared ahead because Probe's constructor compares itself with SecondProbe, which therefore has
// to exist before the class is defined.
struct Probe;
Probe* FirstProbe = nullptr;
Probe* SecondProbe = nullptr;

// A form that logs whether the global already points to it during construction, and logs its name
// when destroyed. With failNext set, the next constructor throws; std::exchange resets the flag at
// once, so one failure does not spill over into later forms.
struct Probe : TForm {
    static inline std::vector<std::string> log;
    static inline bool failNext = false;
    Probe()
    {
        // Logged before the throw, so a failed construction leaves its line too. No "destroyed"
        // line follows it, because C++ does not run the destructor of an object whose constructor
        // threw.
        log.push_back(SecondProbe == this ? "global set" : "global unset");
        if (std::exchange(failNext, false))
            throw std::runtime_error("cannot open table");
    }
    ~Probe() override { log.push_back("destroyed " + objectName().toStdString()); }
};

class CreateForm : public FormsTest {
protected:
    // The log is static and would otherwise carry lines from one test to the next.
    void SetUp() override { Probe::log.clear(); }
};

TEST_F(CreateForm, GlobalNamesTheFormWhileItIsConstructed)
{
    Application->CreateForm(MainWindow);
    Application->CreateForm(SecondProbe);
    ASSERT_NE(SecondProbe, nullptr);
    // "global set" shows that the pointer was assigned before the constructor's body ran, so code
    // in there may already use the global.
    EXPECT_EQ(Probe::log, std::vector<std::string>{"global set"});
    // The form created first becomes the main form; creating another does not change that.
    EXPECT_EQ(Application->MainForm(), MainWindow);
}

TEST_F(CreateForm, FailedConstructionLeavesGlobalNullAndPassesTheExceptionOn)
{
    Probe::failNext = true;
    EXPECT_THROW(Application->CreateForm(SecondProbe), std::runtime_error);
    EXPECT_EQ(SecondProbe, nullptr);
    // A form that could not be built must not stay behind as the main form either.
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(CreateForm, FormsAreDestroyedInReverseOrderAndTheirGlobalsCleared)
{
    Application->CreateForm(FirstProbe);
    FirstProbe->setObjectName("first");
    Application->CreateForm(SecondProbe);
    SecondProbe->setObjectName("second");
    Application->DestroyForms();
    // "global unset" comes from the first form: the constructor compares with SecondProbe, which
    // is still null at that point.
    EXPECT_EQ(Probe::log, (std::vector<std::string>{"global unset", "global set",
                                                    "destroyed second", "destroyed first"}));
    EXPECT_EQ(FirstProbe, nullptr);
    EXPECT_EQ(SecondProbe, nullptr);
}

// Ending the application is final, so each of these runs in a copy of the test program, which
// reports its finding in its exit code and leaves at once (_Exit: no clean-up needed there).
using RunDeathTest = FormsTest;

TEST_F(RunDeathTest, ClosingTheMainFormEndsRunWithExitCodeZero)
{
    // Does not return: Run() blocks until the application ends, and _Exit then hands the finding
    // to the parent. The closing has to be scheduled before Run() for the same reason.
    const auto run = [](std::function<void()> close) {
        Application->CreateForm(MainWindow);
        Application->CreateForm(SecondWindow);
        later([close] {
            SecondWindow->Show();
            close();
        });
        Application->Run();
        // The main form must still be visible after it was closed, so closing it ends the loop
        // without hiding it. The second window is open as well and must not keep the program
        // running.
        std::_Exit(Application->Terminated() && MainWindow->isVisible() ? 0 : 1);
    };
    EXPECT_EXIT(run([] { MainWindow->Close(); }), ::testing::ExitedWithCode(0), "");
    // The window manager's close command (Alt+F4) takes the same path.
    EXPECT_EXIT(run([] { MainWindow->close(); }), ::testing::ExitedWithCode(0), "");
}

TEST_F(RunDeathTest, MinimisedStartShowsTheMainFormMinimised)
{
    const auto run = [] {
        Application->CreateForm(MainWindow);
        // Set before Run(), which shows the form and must respect the state it finds.
        MainWindow->setWindowState(Qt::WindowMinimized);
        bool minimised = false;
        // Both the window's state and the application's own flag are read while the loop runs;
        // Terminate() then lets Run() return.
        later([&minimised] {
            minimised = MainWindow->isMinimized() && Application->Minimized();
            Application->Terminate();
        });
        Application->Run();
        std::_Exit(minimised ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

struct RestoreCase {
    const char* name;
    std::function<void()> restore;
};

class MinimizeRestore : public FormsTest, public ::testing::WithParamInterface<RestoreCase> {};

// The third form exists but was not shown. It must stay hidden after restoring, which fails if
// every form is shown again instead of those that were visible.
TEST_P(MinimizeRestore, HidesVisibleWindowsAndBringsBackExactlyThose)
{
    createTwoForms();
    Application->CreateForm(ThirdWindow);
    showAndWait(MainWindow);
    showAndWait(SecondWindow);

    Application->Minimize();
    EXPECT_TRUE(Application->Minimized());
    EXPECT_TRUE(MainWindow->isMinimized());
    EXPECT_FALSE(SecondWindow->isVisible());
    EXPECT_FALSE(ThirdWindow->isVisible());

    GetParam().restore();
    EXPECT_FALSE(Application->Minimized());
    EXPECT_FALSE(MainWindow->isMinimized());
    EXPECT_TRUE(MainWindow->isVisible());
    EXPECT_TRUE(SecondWindow->isVisible());
    EXPECT_FALSE(ThirdWindow->isVisible());
}

// Restoring can start from the application or from the main window itself; in the second case the
// application has to notice the window's change and bring the others back.
INSTANTIATE_TEST_SUITE_P(Ways, MinimizeRestore,
                         ::testing::Values(RestoreCase{"Restore", [] { Application->Restore(); }},
                                           RestoreCase{"WindowManager",
                                                       [] { MainWindow->showNormal(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tooltips, ComeUpAfterHalfASecondOnInfoBackgroundAndStayTwoAndAHalfSeconds)
{
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(0xFF, 0xFF, 0xE1));

    TYusoftGradientButton button;
    button.resize(17, 17);
    button.setHint(QStringLiteral("Bir Sonraki Kayıt"));
    button.setShowHint(true);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    // The tooltip event is sent directly, so the test need not wait out the half second.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&button, &help);
    EXPECT_EQ(button.toolTipDuration(), 2500);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Bir Sonraki Kayıt"));
    QToolTip::hideText();
}

} // namespace
