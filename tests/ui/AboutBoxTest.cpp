/*
 * Clicks the main window's question label and follows the one AboutBox widget as it is shown,
 * dismissed and shown again, then reads its title, version text and icon pixels. Each test writes
 * a phone book before createWindows(), because the main window opens its table while it is being
 * built.
 */
#include "WindowFixture.h"

#include "Unit1.h"
#include "Unit4.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using AboutBoxTest = WindowFixture;

TEST_F(AboutBoxTest, TheQuestionLabelShowsTheOneAboutBoxAndOkPutsItAway)
{
    makePhoneBook({{"Ali", "", "", ""}});
    createWindows();
    Form1->show();
    click(Form1->YuSoftLabel1);
    ASSERT_TRUE(AboutBox->isVisible());
    QPoint firstPlace = AboutBox->pos();
    click(Form1->YuSoftLabel1);
    EXPECT_TRUE(AboutBox->isVisible());
    EXPECT_EQ(QApplication::topLevelWidgets().count(AboutBox), 1);

    // Escape is tried while the box is still open, so the Return that follows is what closes it.
    QTest::keyClick(AboutBox->OKButton, Qt::Key_Escape);
    EXPECT_TRUE(AboutBox->isVisible()) << "Escape does nothing";
    AboutBox->OKButton->setFocus();
    QTest::keyClick(AboutBox->OKButton, Qt::Key_Return);
    EXPECT_FALSE(AboutBox->isVisible()) << "Enter presses OK";

    click(Form1->YuSoftLabel1);
    EXPECT_EQ(AboutBox->pos(), firstPlace);
    AboutBox->OKButton->click();
    EXPECT_FALSE(AboutBox->isVisible());
    EXPECT_TRUE(Form1->isVisible());
}

TEST_F(AboutBoxTest, ShowsTheNameVersionAndTheArtwork)
{
    makePhoneBook({});
    createWindows();
    EXPECT_EQ(AboutBox->windowTitle(), "Hakkında");
    EXPECT_EQ(AboutBox->Version->text(), "Versiyon 1.0");
    EXPECT_GE(AboutBox->Version->width(),
              AboutBox->Version->fontMetrics().horizontalAdvance("Versiyon 1.0"));
    EXPECT_EQ(AboutBox->ProgramIcon->size(), QSize(65, 57));
    QImage icon = AboutBox->ProgramIcon->rendered().toImage();
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "white around the artwork is see-through";
    // The middle of the 65 by 57 picture: 65 / 2 and 57 / 2, rounded down.
    EXPECT_EQ(qAlpha(icon.pixel(32, 28)), 255);
}
