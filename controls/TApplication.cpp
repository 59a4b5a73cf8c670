#include "TApplication.h"

#include "AccessibleControl_p.h"
#include "DialogTitleBar.h"
#include "Exception.h"
#include "TForm.h"
#include "TPasswordDialog.h"
#include "TSession.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QToolTip>
#include <QWindow>
#include <stdexcept>
#include <utility>

TApplication* Application = nullptr;

namespace {

// Qt shows a tooltip after the wake-up delay and, while the fall-asleep timer that starts when a
// tooltip comes up is running, after a fixed 20 ms instead. Keeping that timer as long as a
// tooltip stays up gives the quick hand-over from one control's tooltip to the next.
class TooltipTimingStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        switch (hint) {
        case SH_ToolTip_WakeUpDelay:
            return TApplication::TooltipWakeUpDelay;
        case SH_ToolTip_FallAsleepDelay:
            return TApplication::TooltipDuration;
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    }
};

bool isTaskWindow(const QWidget* w)
{
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    Q_ASSERT_X(!Application, "TApplication", "only one application object per process");
    Application = this;
    QAccessible::installFactory(AccessibleControl::factory);
    Session().OnPassword = &TPasswordDialog::Execute;
    // Windows are hidden, not closed, when put away or minimised; only Terminate ends the loop.
    setQuitOnLastWindowClosed(false);
    QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (exe.isEmpty())
        exe = applicationFilePath();
    m_title = TitleFromExecutable(exe);
}

TApplication::~TApplication()
{
    DestroyForms();
    Session().OnPassword = nullptr;
    Application = nullptr;
}

void TApplication::Initialize()
{
    setStyle(new TooltipTimingStyle);
    // The windows were laid out for this bitmap face, which Linux lacks; fontconfig would take
    // a wider one, and labels would run under the controls beside them. Liberation Sans comes
    // close to its widths.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor::fromRgb(clInfoBk));
    tips.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(tips);
    QPalette pal = palette();
    pal.setColor(QPalette::ToolTipBase, QColor::fromRgb(clInfoBk));
    pal.setColor(QPalette::ToolTipText, Qt::black);
    setPalette(pal);
}

void TApplication::adoptForm(TForm* form, std::function<void()> forget)
{
    m_forms.push_back({form, std::move(forget)});
    if (m_mainForm)
        return;
    m_mainForm = form;
    // The other forms name the main form's native window as their transient parent.
    form->winId();
    form->installEventFilter(this);
}

void TApplication::DestroyForms()
{
    while (!m_forms.empty()) {
        OwnedForm owned = std::move(m_forms.back());
        m_forms.pop_back();
        if (owned.form == m_mainForm)
            m_mainForm = nullptr;
        delete owned.form;
        owned.forget();
    }
    m_hiddenByMinimize.clear();
    m_minimized = false;
}

void TApplication::Run()
{
    if (!m_mainForm || m_terminated)
        return;
    if (m_mainForm->windowState() & Qt::WindowMinimized)
        Minimize();
    else
        m_mainForm->Show();
    exec();
}

void TApplication::Terminate()
{
    m_terminated = true;
    // exit(), not quit(): quit() first asks every window to close, and ours refuse while a modal
    // form is up. exit() also ends every nested loop, so a running ShowModal returns.
    exit(0);
}

void TApplication::Minimize()
{
    if (!m_mainForm || m_minimized)
        return;
    m_minimized = true;
    m_hiddenByMinimize.clear();
    for (const QPointer<QWidget>& w : VisibleTaskWindows()) {
        if (w == m_mainForm)
            continue;
        m_hiddenByMinimize.append(w);
        w->hide();
    }
    m_mainForm->showMinimized();
}

void TApplication::Restore()
{
    if (!m_mainForm || !m_minimized)
        return;
    m_mainForm->setWindowState(m_mainForm->windowState() & ~Qt::WindowMinimized);
    m_mainForm->Show();
}

bool TApplication::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_mainForm && event->type() == QEvent::WindowStateChange && m_minimized &&
        !(m_mainForm->windowState() & Qt::WindowMinimized))
        showHiddenByMinimize();
    return QApplication::eventFilter(watched, event);
}

void TApplication::showHiddenByMinimize()
{
    m_minimized = false;
    const WindowList windows = std::exchange(m_hiddenByMinimize, {});
    for (const QPointer<QWidget>& w : windows) {
        if (w)
            w->show();
    }
    m_mainForm->activateWindow();
}

TApplication::WindowList TApplication::VisibleTaskWindows()
{
    WindowList windows;
    for (QWidget* w : topLevelWidgets()) {
        if (w->isVisible() && isTaskWindow(w))
            windows.append(w);
    }
    return windows;
}

bool TApplication::IsBlockedByModal(const QWidget* widget)
{
    const QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || !widget)
        return false;
    // A window is free when it is the modal window or lies on it, as its menus and boxes do.
    for (const QWindow* w = widget->window()->windowHandle(); w; w = w->transientParent()) {
        if (w == modal)
            return false;
    }
    return true;
}

QString TApplication::TitleFromExecutable(const QString& path)
{
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

QString TApplication::ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void TApplication::ShowException(const std::exception& e)
{
    QMessageBox box(QMessageBox::Critical, m_title, ErrorBoxText(QString::fromUtf8(e.what())),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    // Modal: while it is up no other window takes input, and none changes its look.
    box.setWindowModality(Qt::ApplicationModal);
    DialogTitleBar::installOnWayland(&box);
    const QPointer<QWidget> previous = activeWindow();
    const auto restore = qScopeGuard([&] {
        if (previous && previous->isVisible())
            previous->activateWindow();
    });
    box.exec();
}

void TApplication::HandleException(const std::exception& e)
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (QWidget* grabber = QWidget::keyboardGrabber())
        grabber->releaseKeyboard();
    if (dynamic_cast<const EAbort*>(&e))
        return;
    ShowException(e);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // Tooltips stay up for the same time everywhere, unless a widget asks for its own.
    if (event->type() == QEvent::ToolTip) {
        auto* w = qobject_cast<QWidget*>(receiver);
        if (w && w->toolTipDuration() < 0)
            w->setToolTipDuration(TooltipDuration);
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ++m_lastResortCatches;
        qWarning("An exception escaped the handling of event %d by %s", int(event->type()),
                 receiver->metaObject()->className());
        HandleEventException(std::current_exception());
    }
    return false;
}

void TApplication::HandleEventException(std::exception_ptr error)
{
    if (!Application)
        std::rethrow_exception(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        Application->HandleException(e);
    } catch (...) {
        // Not of a kind we know; it cannot go on through Qt's loop, so it is reported like ours.
        Application->HandleException(std::runtime_error("Unknown error"));
    }
}
