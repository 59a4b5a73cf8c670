#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <concepts>
#include <exception>
#include <functional>
#include <new>
#include <vector>

class TForm;

// The program's application object: exactly one per process, reachable through the global
// `Application`. It owns the forms made with CreateForm, knows the main form, runs the event loop
// and shows every exception raised while an event is handled: the event function that caught it
// hands it to HandleEventException, and the loop goes on. notify() catches whatever still escapes,
// as a last resort.
//
// Minimising: the main form carries the program's only taskbar entry (the other forms are
// transient for it), so Minimize hides every other visible window and minimises the main form
// itself. When the main form leaves the minimised state, however that happens (taskbar, window
// manager, Restore), exactly the windows that Minimize hid are shown again.
class TApplication : public QApplication {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title CONSTANT)

public:
    using WindowList = QList<QPointer<QWidget>>;

    static constexpr int TooltipWakeUpDelay = 500;
    static constexpr int TooltipDuration = 2500;
    static constexpr QRgb clInfoBk = 0xFFFFFFE1;

    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Installs the look the forms rely on: tooltip timing and colour, and a face of the right
    // widths for "MS Sans Serif".
    void Initialize();

    // Creates a form owned by the application. `global` names the form from before its
    // constructor runs, so that the constructor can already reach the form through it; if the
    // constructor throws, `global` is null again and the exception passes on. The first form
    // becomes the main form. `global` must outlive the application object, which sets it back to
    // null when it destroys the form.
    template <std::derived_from<TForm> T> void CreateForm(T*& global);

    // Shows the main form (minimised if its window state says so) and runs the event loop until
    // Terminate. Returns at once when there is no main form or Terminate came first.
    void Run();
    void Terminate();
    void Minimize();
    void Restore();
    void ShowException(const std::exception& e);
    // Cancels any mouse or keyboard grab, then shows the error box unless the exception is the
    // silent EAbort, which is dropped without a word.
    void HandleException(const std::exception& e);
    // HandleException for whatever was thrown; something that is no std::exception is reported as
    // an unknown error. Qt Widgets is built without exception support, so unwinding through its
    // event code skips its clean-ups: every event function of ours that can throw (keys, focus
    // changes, clicks, timers, accessibility actions) catches at its own boundary and hands what
    // it caught here, most through CatchEventException.
    static void HandleEventException(std::exception_ptr error);
    // Runs `work` for an event function; what it throws goes to HandleEventException. True when
    // the work completed.
    template <typename Work> static bool CatchEventException(Work&& work);
    // How many exceptions got as far as notify(), the last resort: each is an event function
    // that failed to catch its own.
    int LastResortCatches() const { return m_lastResortCatches; }
    // Destroys every form in the reverse order of creation; the destructor does it too.
    void DestroyForms();

    TForm* MainForm() const { return m_mainForm; }
    QString Title() const { return m_title; }
    bool Terminated() const { return m_terminated; }
    bool Minimized() const { return m_minimized; }

    // The title rule: the file name without its directory, cut at its first ".", every character
    // after the first in lower case ("PHONE.BOOK.EXE" gives "Phone").
    static QString TitleFromExecutable(const QString& path);
    // The error box's text: one "." is added to a message that ends in a character whose code is
    // above that of "." (a letter or digit, ":" ...); other messages are shown as they are.
    static QString ErrorBoxText(const QString& message);

    // Every visible top-level window of the program (not tooltips or menus).
    static WindowList VisibleTaskWindows();
    // True while a modal window (a form in ShowModal, the error box) keeps the widget's window
    // from input. Such a window looks as it always does; only the user cannot act on it.
    static bool IsBlockedByModal(const QWidget* widget);

    bool notify(QObject* receiver, QEvent* event) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct OwnedForm {
        TForm* form;
        std::function<void()> forget;
    };

    void adoptForm(TForm* form, std::function<void()> forget);
    void showHiddenByMinimize();

    std::vector<OwnedForm> m_forms;
    TForm* m_mainForm = nullptr;
    QString m_title;
    bool m_terminated = false;
    bool m_minimized = false;
    int m_lastResortCatches = 0;
    WindowList m_hiddenByMinimize;
};

extern TApplication* Application;

template <std::derived_from<TForm> T> void TApplication::CreateForm(T*& global)
{
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    // Construct in place so that the global holds the form's address while its constructor runs.
    void* storage = ::operator new(sizeof(T));
    global = static_cast<T*>(storage);
    T* form = nullptr;
    try {
        form = ::new (storage) T();
    } catch (...) {
        global = nullptr;
        ::operator delete(storage);
        throw;
    }
    adoptForm(form, [&global] { global = nullptr; });
}

template <typename Work> bool TApplication::CatchEventException(Work&& work)
{
    try {
        work();
        return true;
    } catch (...) {
        HandleEventException(std::current_exception());
        return false;
    }
}
