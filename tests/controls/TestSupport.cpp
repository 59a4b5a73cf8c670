/*
 * Supplies the control tests with forms made through Application, deferred actions, synthetic
 * mouse events and automatic answers to critical message boxes. ErrorBoxes filters the events of
 * the whole application, so boxes raised deep inside tested code are caught too.
 */
#include "TestSupport.h"

#include "TApplication.h"
#include "TForm.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

TForm* MainWindow = nullptr;
TForm* SecondWindow = nullptr;
TForm* ThirdWindow = nullptr;

void FormsTest::TearDown()
{
    Application->DestroyForms();
}

void FormsTest::createTwoForms()
{
    Application->CreateForm(MainWindow);
    Application->CreateForm(SecondWindow);
    MainWindow->resize(200, 150);
    SecondWindow->resize(120, 80);
}

void FormsTest::showAndWait(QWidget* window)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
}

void later(std::function<void()> action)
{
    // A zero timer fires only once an event loop runs, so queue the action before the call that
    // enters the nested loop.
    QTimer::singleShot(0, Application, std::move(action));
}

void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons,
                      modifiers);
    QApplication::sendEvent(widget, &event);
}

ErrorBoxes::ErrorBoxes()
{
    QApplication::instance()->installEventFilter(this);
}

ErrorBoxes::~ErrorBoxes()
{
    QApplication::instance()->removeEventFilter(this);
}

bool ErrorBoxes::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box && box->icon() == QMessageBox::Critical && event->type() == QEvent::Show) {
        m_texts.push_back(box->text());
        // Deferred because the box is still being shown here; with the box as context, the call is
        // dropped if the box dies first.
        QTimer::singleShot(0, box, &QMessageBox::accept);
    }
    return false;
}
