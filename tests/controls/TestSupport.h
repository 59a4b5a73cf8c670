#pragma once

#include <QEvent>
#include <QPoint>
#include <Qt>
#include <functional>
#include <gtest/gtest.h>

class QWidget;
class TForm;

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
