#pragma once

#include <QColor>
#include <QWidget>

#include <memory>

class ClickTracker;

// A push button with a gradient face and a 3-D edge, raised at rest and sunken while pressed with
// the pointer over it. It clicks on a left-button release over it after a left-button press on it,
// and stays drawn pressed until its click handler has returned. It never takes the focus.
class TYusoftGradientButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE setFontColor)
    // The gradient runs from LightColor at the left (top) edge to ShadowColor at the right
    // (bottom).
    Q_PROPERTY(QColor LightColor READ LightColor WRITE setLightColor)
    Q_PROPERTY(QColor ShadowColor READ ShadowColor WRITE setShadowColor)
    Q_PROPERTY(bool Vertical READ Vertical WRITE setVertical)
    Q_PROPERTY(QString Hint READ Hint WRITE setHint)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE setShowHint)
    // The font, as `[bold] <height>px "<family>"`.
    Q_PROPERTY(QString PixelFont READ PixelFont WRITE setPixelFont)

public:
    explicit TYusoftGradientButton(QWidget* parent = nullptr);
    ~TYusoftGradientButton() override;

    QString PixelFont() const;
    void setPixelFont(const QString& text);

    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor& color);
    QColor LightColor() const { return m_lightColor; }
    void setLightColor(const QColor& color);
    QColor ShadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor& color);
    bool Vertical() const { return m_vertical; }
    void setVertical(bool on);
    QString Hint() const { return m_hint; }
    void setHint(const QString& hint);
    bool ShowHint() const { return m_showHint; }
    void setShowHint(bool on);

    // True while the button is drawn sunken.
    bool isDown() const;
    // The colour of the face at `offset` pixels from the gradient's start over `length` pixels.
    static QColor gradientColor(const QColor& from, const QColor& to, int offset, int length);

    QSize sizeHint() const override;

public slots:
    // Fires the click, as a completed mouse click does.
    void Click();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintFace(QPainter& painter);
    void updateToolTip();

    std::unique_ptr<ClickTracker> m_click;
    QString m_caption;
    QColor m_fontColor;
    QColor m_lightColor;
    QColor m_shadowColor;
    bool m_vertical = false;
    QString m_hint;
    bool m_showHint = false;
};
