#include "WindowFixture.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

#include "Skins.h"
#include "TBMShapedForm.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPalette>
#include <QSet>

namespace {

// The darkest pixel of a part of a window, as drawn.
int darkestGrey(QWidget* window, const QRect& area)
{
    const QImage image = window->grab(area).toImage();
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    }
    return darkest;
}

class SkinnedWindowsTest : public WindowFixture {
protected:
    void TearDown() override { QApplication::setPalette(m_desktop); }

private:
    const QPalette m_desktop = QApplication::palette();
};

} // namespace

// On a dark desktop colour scheme light text on the light skins would not show.
TEST_F(SkinnedWindowsTest, KeepTheirDarkTextOnLightSkinsOnADarkDesktop)
{
    QApplication::setPalette(QPalette(QColor(40, 40, 40)));
    ASSERT_GT(qGray(QApplication::palette().color(QPalette::WindowText).rgb()), 200);
    makePhoneBook({{"Ali", "Kaya", "0532", ""}});
    createWindows();

    // The labels of the two plate windows stand on the light-blue screen.
    const std::pair<QWidget*, QLabel*> labels[] = {{Form2, Form2->Label1}, {Form2, Form2->Label2},
                                                   {Form2, Form2->Label3}, {Form2, Form2->Label4},
                                                   {Form3, Form3->label},  {Form3, Form3->Label1}};
    for (const auto& [window, label] : labels)
        EXPECT_LT(darkestGrey(window, label->geometry()), 80) << label->text().toStdString();
    for (TYuSoftLabel* label :
         {Form1->YuSoftLabel1, Form1->YuSoftLabel2, Form1->YuSoftLabel3, Form2->YuSoftLabel1})
        EXPECT_LT(qGray(label->FontColor().rgb()), 80) << label->Caption().toStdString();
    QApplication::setPalette(QPalette(QColor(60, 60, 60)));
    EXPECT_LT(darkestGrey(Form3, Form3->Label1->geometry()), 80) << "after the scheme changed";
    for (QLineEdit* edit :
         std::initializer_list<QLineEdit*>{Form2->DBEdit1, Form3->DBFinderEdit1}) {
        EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::white));
        EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::black));
    }
}

// The layouts give fonts in pixels; the missing Windows faces resolve to their metric twins.
TEST_F(SkinnedWindowsTest, ControlsDrawInTheirStoredPixelFonts)
{
    makePhoneBook({{"Ali", "Kaya", "0532", ""}});
    createWindows();
    struct Case {
        QWidget* control;
        const char* face;
        int pixelSize;
        bool bold;
    };
    const Case cases[] = {
        {Form1, "Liberation Sans", 11, false},
        {Form1->YusoftGradientButton1, "Liberation Sans", 16, true},
        {Form1->YusoftGradientButton2, "Liberation Sans", 13, true},
        {Form1->YusoftGradientButton4, "Liberation Sans", 11, true},
        {Form1->DBText1, "Liberation Serif", 12, true},
        {Form1->DBText4, "Liberation Mono", 13, true},
        {Form1->YuSoftLabel2, "Liberation Sans", 21, false},
        {Form1->YuSoftLabel3, "Liberation Sans", 27, false},
        {Form2->Label1, "Liberation Sans", 11, false},
        {Form2->DBEdit1, "Liberation Sans", 11, false},
        {Form2->YuSoftLabel1, "Liberation Sans", 12, false},
        {Form3->DBFinderEdit1, "Liberation Sans", 11, false},
        {AboutBox->Version, "Liberation Sans", 11, false},
    };
    for (const Case& c : cases) {
        const QFontInfo drawn(c.control->font());
        EXPECT_EQ(drawn.family(), c.face) << c.control->objectName().toStdString();
        EXPECT_EQ(drawn.pixelSize(), c.pixelSize) << c.control->objectName().toStdString();
        EXPECT_EQ(drawn.bold(), c.bold) << c.control->objectName().toStdString();
    }
}

// Run at every pixel ratio a desktop offers (QT_SCALE_FACTOR, see CMakeLists.txt): the fonts grow
// with the screen, the window and its controls with them, so every control stays inside its
// window, apart from its neighbours, and wide enough for its caption.
TEST_F(SkinnedWindowsTest, ControlsLieInsideTheirWindowApartAndUnclipped)
{
    makePhoneBook({{"Çiğdem", "Şahin", "0216 444 44 44", "0533 333 33 33"}});
    createWindows();
    for (QWidget* window : std::initializer_list<QWidget*>{Form1, Form2, Form3}) {
        SCOPED_TRACE(window->objectName().toStdString());
        QList<QWidget*> controls;
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!qobject_cast<TBMShapedForm*>(child) && !child->isWindow()) {
                controls.append(child);
            }
        for (qsizetype i = 0; i < controls.size(); ++i) {
            const QRect r = controls[i]->geometry();
            EXPECT_TRUE(window->rect().contains(r)) << controls[i]->objectName().toStdString();
            for (qsizetype j = i + 1; j < controls.size(); ++j) {
                EXPECT_FALSE(r.intersects(controls[j]->geometry()))
                    << controls[i]->objectName().toStdString() << " and "
                    << controls[j]->objectName().toStdString();
            }
            if (auto* label = qobject_cast<QLabel*>(controls[i])) {
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), r.width())
                    << label->text().toStdString();
            }
        }
    }
}

// The .ui files name the windows' pictures as text; they must be the raw pictures the program is
// built with, every one of them used.
TEST_F(SkinnedWindowsTest, WindowsDrawThePicturesTheProgramIsBuiltWith)
{
    makePhoneBook({});
    createWindows();
    const QSet<QString> built = {Skins::Pixels::MainSkin, Skins::Pixels::PlateSkin,
                                 Skins::Pixels::Icon, Skins::Pixels::TickGlyph,
                                 Skins::Pixels::CrossGlyph};
    QSet<QString> named;
    for (QWidget* window : std::initializer_list<QWidget*>{Form1, Form2, Form3, AboutBox}) {
        QList<QObject*> objects = window->findChildren<QObject*>();
        objects.prepend(window);
        for (QObject* object : objects)
            for (const char* property : {"Picture", "Glyph", "Icon"}) {
                const QVariant value = object->property(property);
                if (value.isValid() && !value.toString().isEmpty())
                    named.insert(value.toString());
            }
    }
    EXPECT_EQ(named, built);
}
