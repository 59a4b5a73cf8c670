#include "TDBFinderEdit.h"

#include "TApplication.h"
#include "TDataSource.h"
#include "TField.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// Which key releases search. The rule we keep comes from Windows virtual-key codes: Backspace
// (8) and every code from 32 to 255 search, the codes below 32 do not. Nearly every key has a
// code of 32 or more there (space, letters, digits, punctuation, the national-letter keys, the
// editing, cursor and paging keys, the function keys, the Windows and menu keys, Num Lock and
// Scroll Lock, the browser and media keys), so we name the few keys whose codes lie below 32 and
// let every other Qt key search. That also covers letters Qt reports as keys beyond 255 or as
// Key_unknown with a text (ş ğ ı İ on a Turkish layout): on Windows they sit on national-letter
// keys, codes 0xBA to 0xE2.
//
//   Qt key                               Windows code
//   Key_Cancel                           VK_CANCEL      3
//   Key_Backspace                        VK_BACK        8   searches
//   Key_Tab, Key_Backtab                 VK_TAB         9
//   Key_Clear                            VK_CLEAR      12
//   Key_Return, Key_Enter                VK_RETURN     13
//   Key_Shift                            VK_SHIFT      16
//   Key_Control                          VK_CONTROL    17
//   Key_Alt, Key_AltGr                   VK_MENU       18   (AltGr arrives as Ctrl+Alt there)
//   Key_Pause                            VK_PAUSE      19
//   Key_CapsLock                         VK_CAPITAL    20
//   Key_Kana_Lock, _Shift, Key_Hangul    VK_KANA       21
//   Key_Hangul_Jeonja                    VK_JUNJA      23
//   Key_Hangul_Hanja, Key_Kanji          VK_KANJI      25
//   Key_Escape                           VK_ESCAPE     27
//   Key_Henkan                           VK_CONVERT    28
//   Key_Muhenkan                         VK_NONCONVERT 29
//   Key_Mode_switch                      VK_MODECHANGE 31
bool searchesOnRelease(int key)
{
    switch (key) {
    case Qt::Key_Cancel:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Clear:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Pause:
    case Qt::Key_CapsLock:
    case Qt::Key_Kana_Lock:
    case Qt::Key_Kana_Shift:
    case Qt::Key_Hangul:
    case Qt::Key_Hangul_Jeonja:
    case Qt::Key_Hangul_Hanja:
    case Qt::Key_Kanji:
    case Qt::Key_Escape:
    case Qt::Key_Henkan:
    case Qt::Key_Muhenkan:
    case Qt::Key_Mode_switch:
        return false;
    default:
        return true;
    }
}

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Focus taken through the keyboard or by the window coming up, as opposed to a click or the
// return from a context menu.
bool isKeyboardFocus(Qt::FocusReason reason)
{
    return reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace

TDBFinderEdit::TDBFinderEdit(QWidget* parent)
    : QLineEdit(parent), DataFieldBinding(*this, "DBFinderEdit")
{
    m_link.OnDataChange = [this] { showCurrentEntry(); };
}

bool TDBFinderEdit::fieldAvailable() const
{
    return m_link.Active() && m_link.Field();
}

bool TDBFinderEdit::inserting() const
{
    return m_link.DataSource()->State() == dsInsert;
}

void TDBFinderEdit::showCurrentEntry()
{
    const bool showsRecord = fieldAvailable() && !inserting();
    // During our own search the notices are its consequences (settling a pending change, the
    // found record): the typed text stays, only whether the edit can be used follows the table.
    if (!m_ownMove)
        setText(showsRecord ? QString::fromStdString(m_link.Field()->DisplayText()) : QString());
    setEnabled(showsRecord && !m_link.Editing());
}

void TDBFinderEdit::Search()
{
    if (text().isEmpty() || !fieldAvailable()) {
        m_found = false;
        return;
    }
    TTable* table = m_link.DataSet();
    const std::string fieldName = m_link.Field()->FieldName();
    m_found = false;
    m_ownMove = true;
    try {
        m_found = table->Locate(fieldName, text().toStdString(), m_locateOptions);
    } catch (...) {
        m_ownMove = false;
        throw;
    }
    m_ownMove = false;
}

void TDBFinderEdit::completeToStoredValue()
{
    if (!m_found || text().isEmpty() || !fieldAvailable() || inserting())
        return;
    setText(QString::fromStdString(m_link.Field()->DisplayText()));
}

void TDBFinderEdit::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape are the edit's own: accepting them keeps a dialog's default button and
    // its Escape from closing the window.
    if (isEnter(event->key())) {
        selectAll();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        clear();
        m_found = false;
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TDBFinderEdit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    // A held key repeats its press and its release; only the real release searches.
    if (event->isAutoRepeat() || !m_incrementalSearch || !searchesOnRelease(event->key()))
        return;
    TApplication::CatchEventException([this] { Search(); });
}

void TDBFinderEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_leftPressed = true;
    QLineEdit::mousePressEvent(event);
}

void TDBFinderEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press too: its release selects all again.
    if (event->button() == Qt::LeftButton)
        m_leftPressed = true;
    QLineEdit::mouseDoubleClickEvent(event);
}

void TDBFinderEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const bool clicked = m_leftPressed && rect().contains(event->position().toPoint());
    m_leftPressed = false;
    if (clicked)
        selectAll();
}

void TDBFinderEdit::focusInEvent(QFocusEvent* event)
{
    // QLineEdit selects all on Tab by itself; AutoSelect decides that here instead.
    QFocusEvent plain(QEvent::FocusIn,
                      isKeyboardFocus(event->reason()) ? Qt::OtherFocusReason : event->reason());
    QLineEdit::focusInEvent(&plain);
    if (m_autoSelect && isKeyboardFocus(event->reason()))
        selectAll();
}

void TDBFinderEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Losing the focus with the window (hidden, or another window activated) or to a context
    // menu is not leaving the edit.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    completeToStoredValue();
}
