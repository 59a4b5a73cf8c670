#pragma once

#include <QFont>
#include <QString>
#include <QStringView>
#include <optional>

class QWidget;

// A font written as the windows' layouts store it: `[bold] <height>px "<family>"`, for example
// `bold 13px "Courier New"`. Heights are character heights in pixels, never points, because the
// skins they sit on are pictures of a fixed size. Qt Designer's font property has points only,
// and a style sheet would do (far more slowly, for every control) what one QFont does here.
class PixelFontText {
public:
    // The font the text describes, or nothing (an empty optional) if it is not of that form.
    static std::optional<QFont> parse(QStringView text);
    // The text that describes `font`'s family, pixel height and boldness.
    static QString describe(const QFont& font);
    // Gives `widget` the described font; warns and leaves the font as it was if `text` is not
    // a description.
    static void apply(QWidget& widget, const QString& text);
};
