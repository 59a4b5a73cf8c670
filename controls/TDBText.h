#pragma once

// A data-aware text: shows its field's value in the current record, in one line, over whatever
// lies behind it. The text is placed at the top of the box, aligned as set, and cut off at the
// box's edges (a centred text wider than the box loses both ends). "&" shows as itself.
#include "DataFieldBinding.h"

#include <QColor>
#include <QWidget>

class TDBText : public QWidget, public DataFieldBinding {
    Q_OBJECT
    Q_PROPERTY(QString DataField READ DataField WRITE setDataField)
    Q_PROPERTY(QString DataSourceName READ DataSourceName WRITE setDataSourceName)
    Q_PROPERTY(Qt::Alignment Alignment READ Alignment WRITE setAlignment)
    Q_PROPERTY(bool Transparent READ Transparent WRITE setTransparent)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE setFontColor)
    // The font, as `[bold] <height>px "<family>"`.
    Q_PROPERTY(QString PixelFont READ PixelFont WRITE setPixelFont)

public:
    explicit TDBText(QWidget* parent = nullptr);

    QString PixelFont() const;
    void setPixelFont(const QString& text);

    Qt::Alignment Alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    bool Transparent() const { return m_transparent; }
    void setTransparent(bool transparent);

    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor& color);

    // What the text shows now.
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showFieldValue();

    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_transparent = false;
    QColor m_fontColor = Qt::black;
};
