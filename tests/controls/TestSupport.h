#pragma once

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QString>
#include <Qt>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

class QWidget;
class TForm;

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Globals filled by CreateForm, as the program's window globals are. They outlive every test.
extern TForm* MainWindow;
extern TForm* SecondWindow;
extern TForm* ThirdWindow;

// Gives each test a fresh set of forms: those it makes with CreateForm are destroyed afterwards,
// so the next test's first form is the main form again.
class FormsTest : public ::testing::Test {
protected:
    void TearDown() override;
    // Creates MainWindow (the main form) and SecondWindow, both hidden.
    void createTwoForms();
    // Shows the form and waits until it is on screen.
    static void showAndWait(QWidget* window);
};

// Runs `action` from inside whatever nested loop is running once the current one is entered.
void later(std::function<void()> action);

// Sends a mouse event straight to the widget, with positions in its own coordinates.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// While it lives, every error box (a critical message box) that comes up is answered with OK as
// soon as it shows, and its text is kept.
class ErrorBoxes : public QObject {
public:
    ErrorBoxes();
    ~ErrorBoxes() override;
    std::vector<QString> take() { return std::exchange(m_texts, {}); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QString> m_texts;
};
