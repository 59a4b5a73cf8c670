#pragma once

#include <QWidget>

// The title bar of the program's framed dialogs (the about box, the password dialog, the error
// box) on Wayland, drawn by the program itself. There the compositor may leave a window's frame
// to the client (GNOME, weston), and Qt's own frame gives every window minimize and maximize
// buttons and centres the title across the whole width, so that a small dialog's title is cut.
// This bar shows the whole title and a close button only, all that a dialog of fixed size has,
// and hands a drag on it to the compositor as a move. Elsewhere the window system's frame stays.
class DialogTitleBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int Height = 28;

    // Gives the dialog a title bar of this kind when the program runs on Wayland. Call it once the
    // dialog has its window flags, its children and its size, before it is first shown.
    static void installOnWayland(QWidget* dialog);
    // The same on every platform; the dialog takes the bar's height above its contents and
    // widens to its whole title where its size allows.
    static DialogTitleBar* install(QWidget* dialog);

    // Where the title and the close button lie, in the bar's coordinates.
    QRect titleRect() const;
    QRect closeButtonRect() const;
    // The width the bar needs to show the dialog's whole title between the buttons' margins.
    int neededWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    explicit DialogTitleBar(QWidget* dialog);

    void makeRoomAboveContents();
    void widenForTitle();
    QFont titleFont() const;
    void setCloseHovered(bool hovered);

    QWidget* m_dialog;
    bool m_closeHovered = false;
    bool m_closePressed = false;
};
