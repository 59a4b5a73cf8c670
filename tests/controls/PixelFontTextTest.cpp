/*
 * Checks the conversion between a short font text and a QFont in both directions, and what happens
 * to a widget when the text is malformed. Parsing reports failure through an empty optional, while
 * applying a bad text logs a warning and leaves the widget's font alone.
 */
#include "PixelFontText.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(PixelFontText, ReadsBoldnessHeightAndFamilyAndWritesThemBack)
{
    struct Case {
        const char* text;
        const char* family;
        int pixelSize;
        bool bold;
    };
    // 1 and 999 are the smallest and largest heights accepted here; the next test refuses 0 and
    // 1000.
    for (const Case& c : {Case{R"(11px "MS Sans Serif")", "MS Sans Serif", 11, false},
                          Case{R"(bold 13px "Courier New")", "Courier New", 13, true},
                          Case{R"(bold 1px "A")", "A", 1, true},
                          Case{R"(999px "Times New Roman")", "Times New Roman", 999, false}}) {
        const std::optional<QFont> font = PixelFontText::parse(QString::fromUtf8(c.text));
        ASSERT_TRUE(font) << c.text;
        EXPECT_EQ(font->family(), c.family) << c.text;
        EXPECT_EQ(font->pixelSize(), c.pixelSize) << c.text;
        EXPECT_EQ(font->bold(), c.bold) << c.text;
        EXPECT_EQ(PixelFontText::describe(*font), c.text);
    }
}

TEST(PixelFontText, RefusesAnythingElse)
{
    // Most of these are a small step from a valid text: another unit, a missing quote, a doubled
    // space, a capital B. Parsing must match the whole text exactly and not skip over extras.
    for (const char* text :
         {"", R"(11pt "Arial")", R"(11 px "Arial")", R"(11px Arial)", R"(11px "")", R"(px "Arial")",
          R"(0px "Arial")", R"(-3px "Arial")", R"(+3px "Arial")", R"(1000px "A")",
          R"(italic 11px "Arial")", R"(Bold 11px "Arial")", R"(bold  11px "Arial")",
          R"(11px "Arial)", R"(11px ")", R"(11px "Ari"al")", R"(11px "Arial" )",
          R"(font: 11px "Arial";)"})
        EXPECT_FALSE(PixelFontText::parse(QString::fromUtf8(text))) << text;
}

TEST(PixelFontText, ApplyingATextThatIsNoFontWarnsAndKeepsTheFont)
{
    QWidget widget;
    // The warning starts with the object name, which is how a reader finds the widget concerned.
    widget.setObjectName("Label9");
    PixelFontText::apply(widget, R"(bold 13px "Courier New")");
    const QFont before = widget.font();
    // Static because a message handler is a plain function pointer: the lambda cannot capture, so
    // it can reach only static storage. The list is cleared since it survives a repeated run.
    static std::vector<std::string> warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                warnings.push_back(text.toStdString());
        });
    PixelFontText::apply(widget, "13pt Arial");
    // Restored before the expectations, so later messages go to the usual handler again.
    qInstallMessageHandler(previous);
    EXPECT_EQ(widget.font(), before);
    EXPECT_EQ(warnings,
              std::vector<std::string>{
                  R"(Label9: not a font of the form [bold] <height>px "<family>": 13pt Arial)"});
}

} // namespace
