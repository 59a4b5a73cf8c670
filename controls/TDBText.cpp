/*
 * Paints one line of text that mirrors the display text of the linked field. A data change
 * reported by the link runs showFieldValue, which stores the new string, schedules a repaint and
 * tells screen readers. Painting uses only the stored string and does not read the field.
 */
#include "TDBText.h"

#include "PixelFontText.h"
#include "TField.h"

#include <QAccessible>
#include <QPainter>

TDBText::TDBText(QWidget* parent) : QWidget(parent), DataFieldBinding(*this, "DBText")
{
    m_link.OnDataChange = [this] { showFieldValue(); };
    setAutoFillBackground(true);
}

void TDBText::setAlignment(Qt::Alignment alignment)
{
    if (m_alignment == alignment)
        return;
    m_alignment = alignment;
    update();
}

void TDBText::setTransparent(bool transparent)
{
    if (m_transparent == transparent)
        return;
    m_transparent = transparent;
    setAutoFillBackground(!transparent);
    update();
}

void TDBText::setFontColor(const QColor& color)
{
    if (m_fontColor == color)
        return;
    m_fontColor = color;
    update();
}

void TDBText::showFieldValue()
{
    TField* field = m_link.Field();
    QString text = field ? QString::fromStdString(field->DisplayText()) : QString();
    // A notification that leaves the text as it was ends here, with no repaint and no
    // accessibility event.
    if (text == m_text)
        return;
    m_text = text;
    update();
    QAccessibleEvent shown(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&shown);
}

void TDBText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_fontColor);
    // The mask drops any vertical part of the alignment, so the text stays at the top.
    int flags = Qt::TextSingleLine | Qt::AlignTop | (m_alignment & Qt::AlignHorizontal_Mask);
    painter.drawText(rect(), flags, m_text);
}

QString TDBText::PixelFont() const
{
    return PixelFontText::describe(font());
}

void TDBText::setPixelFont(const QString& text)
{
    PixelFontText::apply(*this, text);
}
