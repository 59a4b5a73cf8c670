#pragma once

#include <QWidget>

class QEventLoop;

// A top-level window of the program. Forms are created once, hidden, and only shown and hidden
// afterwards. Every form but the main form is transient for the main form, so that the main form
// carries the program's only taskbar entry. Tooltips show over a form whether it is active or not.
class TForm : public QWidget {
    Q_OBJECT
    // Screen position of the window's outer top-left corner; applied when the form is first shown.
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE setModalResult)
    // Path (usually a resource path) of the window icon.
    Q_PROPERTY(QString Icon READ Icon WRITE setIcon)
    // The font, as `[bold] <height>px "<family>"`.
    Q_PROPERTY(QString PixelFont READ PixelFont WRITE setPixelFont)

public:
    static constexpr int mrNone = 0;
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    QString PixelFont() const;
    void setPixelFont(const QString& text);

    // Makes the form visible and brings it to the front.
    void Show();
    // Shows the form application-modal (every other window ignores input, looking as before) and
    // runs a nested event loop until the modal result is set (or the application terminates:
    // mrCancel). Then hides the form, reactivates the window that was active and returns the
    // result. Throws std::logic_error on a form that is visible, disabled or already modal.
    int ShowModal();
    // Main form: terminates the application. Modal form: modal result mrCancel. Otherwise hides.
    void Close();

    int Left() const;
    void setLeft(int left);
    int Top() const;
    void setTop(int top);
    int ModalResult() const { return m_modalResult; }
    void setModalResult(int result);
    QString Icon() const { return m_icon; }
    void setIcon(const QString& path);

    bool isShownModally() const { return m_modalLoop != nullptr; }
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void placeAtFirstShow();
    void attachToMainForm();

    QEventLoop* m_modalLoop = nullptr;
    int m_modalResult = mrNone;
    int m_left = 0;
    int m_top = 0;
    bool m_positionStored = false;
    bool m_placed = false;
    QString m_icon;
};
