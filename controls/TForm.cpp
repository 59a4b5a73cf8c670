#include "TForm.h"

#include "PictureCache.h"
#include "PixelFontText.h"
#include "TApplication.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QIcon>
#include <QPointer>
#include <QScopeGuard>
#include <QWindow>
#include <stdexcept>

namespace {

bool applicationTerminated()
{
    return Application && Application->Terminated();
}

} // namespace

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // Hints come up over any window of the program, the active one or not.
    setAttribute(Qt::WA_AlwaysShowToolTips);
}

TForm::~TForm() = default;

void TForm::Show()
{
    show();
    raise();
    activateWindow();
}

int TForm::ShowModal()
{
    if (isVisible() || !isEnabled() || isShownModally())
        throw std::logic_error("Cannot make a visible window modal");
    const QPointer<QWidget> previous = QApplication::activeWindow();
    QEventLoop loop;
    m_modalResult = mrNone;
    m_modalLoop = &loop;
    // Qt's modality keeps the input from the other windows without disabling them, so they
    // keep their look.
    setWindowModality(Qt::ApplicationModal);
    const auto restore = qScopeGuard([&] {
        m_modalLoop = nullptr;
        hide();
        setWindowModality(Qt::NonModal);
        if (previous && previous->isVisible())
            previous->activateWindow();
    });
    Show();
    // The result may already be set while showing; exec() would then wait for another one.
    if (m_modalResult == mrNone && !applicationTerminated())
        loop.exec();
    if (m_modalResult == mrNone)
        m_modalResult = mrCancel;
    return m_modalResult;
}

void TForm::Close()
{
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    if (isShownModally()) {
        setModalResult(mrCancel);
        return;
    }
    hide();
}

void TForm::closeEvent(QCloseEvent* event)
{
    // The form hides itself (or ends the program) through Close; Qt must not do it on its own.
    event->ignore();
    // A form that a modal window keeps from input cannot be closed, the main form included.
    if (!isEnabled() || TApplication::IsBlockedByModal(this))
        return;
    Close();
}

int TForm::Left() const
{
    return m_placed ? x() : m_left;
}

void TForm::setLeft(int left)
{
    m_left = left;
    m_positionStored = true;
    if (m_placed)
        move(left, y());
}

int TForm::Top() const
{
    return m_placed ? y() : m_top;
}

void TForm::setTop(int top)
{
    m_top = top;
    m_positionStored = true;
    if (m_placed)
        move(x(), top);
}

void TForm::setModalResult(int result)
{
    m_modalResult = result;
    if (result != mrNone && m_modalLoop)
        m_modalLoop->exit();
}

void TForm::setIcon(const QString& path)
{
    if (path == m_icon)
        return;
    m_icon = path;
    setWindowIcon(PictureCache::icon(path));
}

void TForm::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        placeAtFirstShow();
        attachToMainForm();
    }
    QWidget::setVisible(visible);
}

void TForm::placeAtFirstShow()
{
    if (m_placed)
        return;
    m_placed = true;
    // Later showings come up wherever the window was last, which Qt keeps across hiding.
    if (m_positionStored)
        move(m_left, m_top);
}

void TForm::attachToMainForm()
{
    TForm* main = Application ? Application->MainForm() : nullptr;
    if (!main || main == this || !isWindow())
        return;
    // Set on every showing: Qt drops it whenever it recreates the native window.
    main->winId();
    winId();
    windowHandle()->setTransientParent(main->windowHandle());
}

QString TForm::PixelFont() const
{
    return PixelFontText::describe(font());
}

void TForm::setPixelFont(const QString& text)
{
    PixelFontText::apply(*this, text);
}
