/*
 * Checks how forms behave when shown modally, closed, placed and hovered, using real windows and
 * Qt's event loop. The tests work on shared form pointers such as MainWindow and SecondWindow,
 * which must be created before they can be shown. ShowModal blocks its caller, so a modal test
 * queues a callback with later() first; that callback runs inside the modal loop and must end it.
 * Window activation and tooltips arrive asynchronously, so they are waited for rather than read at
 * once.
 */
#include "TApplication.h"
#include "TForm.h"
#include "TYusoftGradientButton.h"
#include "TestSupport.h"

#include <QTest>
#include <QToolTip>
#include <QWindow>
#include <cstdlib>
#include <stdexcept>

namespace {

// One way to end a modal run: `end` is called from inside the modal loop, and `result` is what
// ShowModal must then return.
struct ModalCase {
    const char* name;
    std::function<void()> end;
    // Written as plain numbers in the cases, which pins mrOk to 1 and mrCancel to 2 as well as the
    // choice between them.
    int result;
};

using ModalForm = FormsTest;

class ShowModal : public FormsTest, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(ShowModal, RunsUntilAResultIsSetWithTheOtherWindowsBlockedButUnchanged)
{
    createTwoForms();
    Application->CreateForm(ThirdWindow);
    showAndWait(MainWindow);
    showAndWait(ThirdWindow);
    MainWindow->activateWindow();
    // The last check expects activation to come back to the main window, which means something
    // only if it was active before the modal run.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == MainWindow; }));

    // The four flags start at the values that fail their expectations, so a callback that never
    // ran cannot let the test pass.
    bool modalVisible = false;
    bool modalBlocked = true;
    bool othersBlocked = false;
    bool othersEnabled = false;
    // Must be queued before ShowModal, which does not return until the form has a result.
    // Capturing the locals by reference works because they outlive that call.
    later([&] {
        modalVisible = SecondWindow->isVisible();
        modalBlocked = TApplication::IsBlockedByModal(SecondWindow);
        othersBlocked = TApplication::IsBlockedByModal(MainWindow) &&
                        TApplication::IsBlockedByModal(ThirdWindow);
        othersEnabled = MainWindow->isEnabled() && ThirdWindow->isEnabled();
        // Comes last, so the flags record the state while the form is still modal.
        GetParam().end();
    });

    EXPECT_EQ(SecondWindow->ShowModal(), GetParam().result);

    EXPECT_TRUE(modalVisible);
    EXPECT_FALSE(modalBlocked);
    EXPECT_TRUE(othersBlocked);
    EXPECT_TRUE(othersEnabled) << "blocked windows keep their look";
    EXPECT_FALSE(SecondWindow->isVisible());
    EXPECT_FALSE(TApplication::IsBlockedByModal(MainWindow));
    EXPECT_FALSE(TApplication::IsBlockedByModal(ThirdWindow));
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == MainWindow; }));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ShowModal,
    ::testing::Values(ModalCase{"ResultOk", [] { SecondWindow->setModalResult(TForm::mrOk); }, 1},
                      ModalCase{"ResultCancel",
                                [] { SecondWindow->setModalResult(TForm::mrCancel); }, 2},
                      ModalCase{"Close", [] { SecondWindow->Close(); }, 2},
                      ModalCase{"WindowManagerClose", [] { SecondWindow->close(); }, 2},
                      // A blocked main form cannot end the program while a form is modal.
                      ModalCase{"MainFormCloseIgnored",
                                [] {
                                    // This close must have no effect: the run still ends with the
                                    // mrOk set next, giving 1, and the Terminated() check
                                    // afterwards fails if the close got through.
                                    MainWindow->close();
                                    SecondWindow->setModalResult(TForm::mrOk);
                                },
                                1}),
    [](const auto& info) { return std::string(info.param.name); });

// The second run ends through Close and must give mrCancel, so the mrOk left by the first run may
// not leak into it.
TEST_F(ModalForm, CanBeShownAgainAndKeepsAResultSetWhileShowing)
{
    createTwoForms();
    showAndWait(MainWindow);
    later([] { SecondWindow->setModalResult(TForm::mrOk); });
    ASSERT_EQ(SecondWindow->ShowModal(), TForm::mrOk);
    later([] { SecondWindow->Close(); });
    EXPECT_EQ(SecondWindow->ShowModal(), TForm::mrCancel);
}

TEST_F(ModalForm, RefusesAVisibleForm)
{
    createTwoForms();
    showAndWait(SecondWindow);
    EXPECT_THROW(SecondWindow->ShowModal(), std::logic_error);
    // The refusal has to come without side effects: the form that was already showing stays
    // usable.
    EXPECT_TRUE(SecondWindow->isEnabled());
}

using ShowModalDeathTest = FormsTest;

// EXPECT_EXIT runs the body in a child process, so terminating the application there leaves the
// test program running. GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST_F(ShowModalDeathTest, ReturnsCancelWhenTheApplicationTerminates)
{
    const auto run = [] {
        Application->CreateForm(MainWindow);
        Application->CreateForm(SecondWindow);
        MainWindow->show();
        later([] { Application->Terminate(); });
        const int result = SecondWindow->ShowModal();
        // Expectations that fail in the child would not reach the parent, so the verdict travels
        // as the exit code: 0 when the result is mrCancel and the form is hidden, otherwise 1.
        // _Exit skips static destructors and exit handlers.
        std::_Exit(result == TForm::mrCancel && !SecondWindow->isVisible() ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

class FormClose : public FormsTest {};

TEST_F(FormClose, HidesAFormThatIsNeitherMainNorModal)
{
    createTwoForms();
    showAndWait(MainWindow);
    showAndWait(SecondWindow);
    SecondWindow->Close();
    EXPECT_FALSE(SecondWindow->isVisible());
    // Shown again because Close has just hidden it; otherwise the check after QWidget's own
    // close() would pass without that call doing anything.
    showAndWait(SecondWindow);
    SecondWindow->close(); // the window manager's close command
    EXPECT_FALSE(SecondWindow->isVisible());
    EXPECT_FALSE(Application->Terminated());
}

using FormTooltips = FormsTest;

TEST_F(FormTooltips, ShowOverAWindowThatIsNotTheActiveOne)
{
    createTwoForms();
    auto* button = new TYusoftGradientButton(MainWindow);
    button->setGeometry(20, 20, 17, 17);
    button->setHint(QStringLiteral("Kayıt Arama"));
    button->setShowHint(true);
    showAndWait(MainWindow);
    showAndWait(SecondWindow);
    SecondWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == SecondWindow; }));

    // The button covers 20 to 36 in both directions, so (28, 28) lies inside it. The move is sent
    // to the native window handle, and Qt has to find the button under the pointer itself.
    QTest::mouseMove(MainWindow->windowHandle(), QPoint(28, 28));
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Kayıt Arama"));
    // The tooltip is shared by the whole application and would otherwise remain visible for the
    // next test.
    QToolTip::hideText();
}

class FormPlacement : public FormsTest {};

TEST_F(FormPlacement, StoredPositionAppliesAtFirstShowAndLaterShowsKeepTheLastOne)
{
    createTwoForms();
    SecondWindow->setLeft(328);
    SecondWindow->setTop(200);
    showAndWait(SecondWindow);
    EXPECT_EQ(SecondWindow->pos(), QPoint(328, 200));
    // Moves away from the stored (328, 200), so that a second show which applied the stored
    // position again would be noticed.
    SecondWindow->move(400, 250);
    SecondWindow->hide();
    showAndWait(SecondWindow);
    EXPECT_EQ(SecondWindow->pos(), QPoint(400, 250));
    EXPECT_EQ(SecondWindow->Left(), 400);
    EXPECT_EQ(SecondWindow->Top(), 250);
}

TEST_F(FormPlacement, OtherFormsAreTransientForTheMainForm)
{
    createTwoForms();
    showAndWait(MainWindow);
    showAndWait(SecondWindow);
    // A native window handle exists only once the window has been created, which is why both forms
    // are shown before their parents are compared.
    ASSERT_NE(SecondWindow->windowHandle(), nullptr);
    EXPECT_EQ(SecondWindow->windowHandle()->transientParent(), MainWindow->windowHandle());
    EXPECT_EQ(MainWindow->windowHandle()->transientParent(), nullptr);
}

TEST_F(FormPlacement, IconComesFromItsPath)
{
    createTwoForms();
    SecondWindow->setIcon(QStringLiteral(":/fixtures/shape.xpm"));
    EXPECT_FALSE(SecondWindow->windowIcon().isNull());
    EXPECT_EQ(SecondWindow->property("Icon").toString(), QStringLiteral(":/fixtures/shape.xpm"));
}

} // namespace
