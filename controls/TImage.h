#pragma once

// A picture on a form. With Stretch the picture fills the control, proportions not kept; with
// Transparent the colour of the picture's bottom-left pixel is see-through, so whatever lies
// behind shows around the artwork.

#include <QPixmap>
#include <QWidget>

#include <memory>

class KeyedPicture;

class TImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Picture READ Picture WRITE setPicture)
    Q_PROPERTY(bool Stretch READ Stretch WRITE setStretch)
    Q_PROPERTY(bool Transparent READ Transparent WRITE setTransparent)

public:
    explicit TImage(QWidget* parent = nullptr);
    ~TImage() override;

    QString Picture() const;
    void setPicture(const QString& path);
    bool Stretch() const { return m_stretch; }
    void setStretch(bool stretch);
    bool Transparent() const { return m_transparent; }
    void setTransparent(bool transparent);

    // What the control draws, at its current size.
    QPixmap rendered() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<KeyedPicture> m_picture;
    bool m_stretch = false;
    bool m_transparent = false;
};
