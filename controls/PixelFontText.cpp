/*
 * Turns a layout's font text into a QFont and back; parse() is strict, and apply() sets a font
 * only when parse() accepts the text.
 */
#include "PixelFontText.h"

#include <QWidget>
#include <algorithm>

std::optional<QFont> PixelFontText::parse(QStringView text)
{
    const QStringView bold = u"bold ";
    const bool isBold = text.startsWith(bold);
    if (isBold)
        text = text.mid(bold.size());
    const qsizetype px = text.indexOf(u"px \"");
    // px is also the number of digits, so heights stay within 999 and toInt() cannot overflow. The
    // length check keeps the opening quote from passing as the closing one: 13px "" has px + 5 = 7
    // characters.
    if (px <= 0 || px > 3 || text.size() < px + 5 || !text.endsWith(u'"'))
        return std::nullopt;
    const QStringView digits = text.first(px);
    const QStringView family = text.sliced(px + 4).chopped(1);
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (!std::all_of(digits.begin(), digits.end(), isDigit) || digits.front() == u'0' ||
        family.isEmpty() || family.contains(u'"'))
        return std::nullopt;
    const int height = digits.toInt();
    QFont font(family.toString());
    font.setPixelSize(height);
    font.setBold(isBold);
    return font;
}

QString PixelFontText::describe(const QFont& font)
{
    // The font must have its height set in pixels: for one set in points pixelSize() is -1, which
    // parse() rejects.
    return QStringLiteral("%1%2px \"%3\"")
        .arg(font.bold() ? QStringLiteral("bold ") : QString())
        .arg(font.pixelSize())
        .arg(font.family());
}

void PixelFontText::apply(QWidget& widget, const QString& text)
{
    const std::optional<QFont> font = parse(text);
    if (!font) {
        qWarning("%s: not a font of the form [bold] <height>px \"<family>\": %s",
                 qPrintable(widget.objectName()), qPrintable(text));
        return;
    }
    widget.setFont(*font);
}
