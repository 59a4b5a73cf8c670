// The title bar the program draws for its dialogs on Wayland: the dialog's whole title, a close
// button that closes it, and the contents below the bar, for a dialog laid out by a layout, a
// message box and a fixed-size box whose children sit where they were put.
#include "DialogTitleBar.h"

#include "TPasswordDialog.h"
#include "TSession.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A box of fixed size with a title that Qt's own frame cuts on Wayland, as the about box's.
std::unique_ptr<QWidget> fixedSizeBox()
{
    auto box =
        std::make_unique<QWidget>(nullptr, Qt::Dialog | Qt::CustomizeWindowHint |
                                               Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box->setWindowTitle(QStringLiteral("Hakkında"));
    box->setFixedSize(188, 160);
    (new QLabel(QStringLiteral("Pelinta"), box.get()))->move(88, 16);
    (new QPushButton(QStringLiteral("OK"), box.get()))->setGeometry(56, 128, 75, 25);
    return box;
}

struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>(TSession&)> make;
};

const DialogCase kDialogs[] = {
    {"password dialog",
     [](TSession& session) { return std::make_unique<TPasswordDialog>(session); }},
    {"error box",
     [](TSession&) {
         return std::make_unique<QMessageBox>(QMessageBox::Critical, QStringLiteral("Pelinta"),
                                              QStringLiteral("Cannot open the phone book."),
                                              QMessageBox::Ok);
     }},
    {"fixed-size box", [](TSession&) { return fixedSizeBox(); }},
};

QRect contentsOf(const QWidget& dialog, const DialogTitleBar* bar)
{
    QRect contents;
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != bar && !child->isHidden())
            contents |= child->geometry();
    }
    return contents;
}

TEST(DialogTitleBar, ShowsTheWholeTitleAboveTheContentsOfEveryKindOfDialog)
{
    for (const DialogCase& c : kDialogs) {
        SCOPED_TRACE(c.name);
        TSession session;
        std::unique_ptr<QWidget> dialog = c.make(session);
        const QSize sizeBefore = dialog->size();
        const bool fixedSize = dialog->minimumSize() == dialog->maximumSize();
        DialogTitleBar* bar = DialogTitleBar::install(dialog.get());
        dialog->show();
        QCoreApplication::processEvents();

        EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(dialog->windowType(), Qt::Dialog);
        EXPECT_EQ(bar->geometry(), QRect(0, 0, dialog->width(), DialogTitleBar::Height));
        const int titleWidth = bar->neededWidth();
        EXPECT_GE(dialog->width(), titleWidth) << "the title is cut";
        EXPECT_FALSE(bar->titleRect().intersects(bar->closeButtonRect()));
        EXPECT_GE(contentsOf(*dialog, bar).top(), DialogTitleBar::Height);
        EXPECT_LE(contentsOf(*dialog, bar).bottom(), dialog->height() - 1);
        if (fixedSize) {
            EXPECT_EQ(dialog->size(), sizeBefore + QSize(0, DialogTitleBar::Height));
            EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
        }
    }
}

TEST(DialogTitleBar, TheCloseButtonClosesTheDialogAsItsCancel)
{
    TSession session;
    TPasswordDialog dialog(session);
    DialogTitleBar* bar = DialogTitleBar::install(&dialog);
    dialog.show();
    QCoreApplication::processEvents();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->closeButtonRect().center());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(DialogTitleBar, APressThatLeavesTheCloseButtonClosesNothing)
{
    std::unique_ptr<QWidget> box = fixedSizeBox();
    DialogTitleBar* bar = DialogTitleBar::install(box.get());
    box->show();
    QCoreApplication::processEvents();
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->closeButtonRect().center());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->titleRect().center());
    EXPECT_TRUE(box->isVisible());
}

TEST(DialogTitleBar, OffWaylandTheWindowSystemsFrameStays)
{
    std::unique_ptr<QWidget> box = fixedSizeBox();
    const Qt::WindowFlags flags = box->windowFlags();
    DialogTitleBar::installOnWayland(box.get());
    EXPECT_EQ(box->windowFlags(), flags);
    EXPECT_EQ(box->findChild<DialogTitleBar*>(), nullptr);
    EXPECT_EQ(box->size(), QSize(188, 160));
}

} // namespace
