#pragma once

#include <QColor>
#include <QWidget>

#include <memory>

class ClickTracker;

// A clickable one-line label whose text can look engraved (recessed) or embossed (raised), with a
// second look while the pointer is over it: the OnMouse* settings stand in for TextStyle,
// ShadowWidth, ShadowColor, BorderWidth and BorderColor for as long as the pointer stays. It
// clicks like the gradient button: left-button release over it after a left-button press on it.
class TYuSoftLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE setFontColor)
    Q_PROPERTY(QColor Color READ Color WRITE setColor)
    // Only the text is drawn; whatever lies beneath shows around it.
    Q_PROPERTY(bool Transparent READ Transparent WRITE setTransparent)
    Q_PROPERTY(TTextStyle TextStyle READ TextStyle WRITE setTextStyle)
    Q_PROPERTY(int ShadowWidth READ ShadowWidth WRITE setShadowWidth)
    Q_PROPERTY(QColor ShadowColor READ ShadowColor WRITE setShadowColor)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE setBorderWidth)
    Q_PROPERTY(QColor BorderColor READ BorderColor WRITE setBorderColor)
    Q_PROPERTY(TTextStyle OnMouseTextStyle READ OnMouseTextStyle WRITE setOnMouseTextStyle)
    Q_PROPERTY(int OnMouseShadowWidth READ OnMouseShadowWidth WRITE setOnMouseShadowWidth)
    Q_PROPERTY(QColor OnMouseShadowColor READ OnMouseShadowColor WRITE setOnMouseShadowColor)
    Q_PROPERTY(int OnMouseBorderWidth READ OnMouseBorderWidth WRITE setOnMouseBorderWidth)
    Q_PROPERTY(QColor OnMouseBorderColor READ OnMouseBorderColor WRITE setOnMouseBorderColor)
    // The font, as `[bold] <height>px "<family>"`.
    Q_PROPERTY(QString PixelFont READ PixelFont WRITE setPixelFont)

public:
    // tsRecessed: a light copy down-right and a shadow copy up-left; tsRaised the other way round.
    enum TTextStyle { tsNone, tsRaised, tsRecessed };
    Q_ENUM(TTextStyle)

    // The settings that the pointer's presence switches between.
    struct Look {
        TTextStyle textStyle;
        int shadowWidth;
        QColor shadowColor;
        int borderWidth;
        QColor borderColor;
    };

    explicit TYuSoftLabel(QWidget* parent = nullptr);
    ~TYuSoftLabel() override;

    QString PixelFont() const;
    void setPixelFont(const QString& text);

    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor& color);
    QColor Color() const { return m_color; }
    void setColor(const QColor& color);
    bool Transparent() const { return m_transparent; }
    void setTransparent(bool on);

    TTextStyle TextStyle() const { return m_rest.textStyle; }
    void setTextStyle(TTextStyle style) { setLook(m_rest.textStyle, style); }
    int ShadowWidth() const { return m_rest.shadowWidth; }
    void setShadowWidth(int width) { setLook(m_rest.shadowWidth, width); }
    QColor ShadowColor() const { return m_rest.shadowColor; }
    void setShadowColor(const QColor& color) { setLook(m_rest.shadowColor, color); }
    int BorderWidth() const { return m_rest.borderWidth; }
    void setBorderWidth(int width) { setLook(m_rest.borderWidth, width); }
    QColor BorderColor() const { return m_rest.borderColor; }
    void setBorderColor(const QColor& color) { setLook(m_rest.borderColor, color); }

    TTextStyle OnMouseTextStyle() const { return m_hover.textStyle; }
    void setOnMouseTextStyle(TTextStyle style) { setLook(m_hover.textStyle, style); }
    int OnMouseShadowWidth() const { return m_hover.shadowWidth; }
    void setOnMouseShadowWidth(int width) { setLook(m_hover.shadowWidth, width); }
    QColor OnMouseShadowColor() const { return m_hover.shadowColor; }
    void setOnMouseShadowColor(const QColor& color) { setLook(m_hover.shadowColor, color); }
    int OnMouseBorderWidth() const { return m_hover.borderWidth; }
    void setOnMouseBorderWidth(int width) { setLook(m_hover.borderWidth, width); }
    QColor OnMouseBorderColor() const { return m_hover.borderColor; }
    void setOnMouseBorderColor(const QColor& color) { setLook(m_hover.borderColor, color); }

    bool isUnderMouse() const { return m_underMouse; }
    // The settings the label is drawn with now.
    const Look& currentLook() const { return m_underMouse ? m_hover : m_rest; }

    QSize sizeHint() const override;

public slots:
    void Click();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    template <typename T> void setLook(T& setting, const T& value)
    {
        if (setting == value)
            return;
        setting = value;
        update();
    }
    void setUnderMouse(bool under);
    void drawCaption(QPainter& painter, QPoint offset, const QColor& color);

    std::unique_ptr<ClickTracker> m_click;
    QString m_caption;
    QColor m_fontColor;
    QColor m_color;
    bool m_transparent = false;
    bool m_underMouse = false;
    Look m_rest;
    Look m_hover;
};
