#include "TDBEdit.h"

#include "TApplication.h"
#include "TField.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyleHints>

namespace {

// QLineEdit's own limit, for a box that has no field to take one from.
constexpr int kNoFieldLimit = 32767;

bool writesBackOnLeaving(Qt::FocusReason reason)
{
    // Hiding the window or opening a menu moves the focus to no other control of the window: the
    // typing waits in the box for the table's next update request.
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent), DataFieldBinding(*this, "DBEdit")
{
    m_link.OnDataChange = [this] { showFieldValue(); };
    m_link.OnEditingChange = [this] { applyReadOnly(); };
    m_link.OnUpdateData = [this] { writeFieldValue(); };
    connect(this, &QLineEdit::textEdited, this, [this] { m_link.Modified(); });
    // Like QLineEdit's, the caret stays lit while it moves.
    connect(this, &QLineEdit::cursorPositionChanged, this, &TDBEdit::restartCaret);
    applyReadOnly();
}

void TDBEdit::CutToClipboard()
{
    if (startEditing())
        cut();
}

void TDBEdit::PasteFromClipboard()
{
    if (startEditing())
        paste();
}

bool TDBEdit::event(QEvent* event)
{
    // A read-only box would let the window's shortcuts have these keys; they are ours.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (key.key() == Qt::Key_Escape || (isEditingKey(key) && m_link.CanModify())) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

bool TDBEdit::isEditingKey(const QKeyEvent& event)
{
    if (event.matches(QKeySequence::Cut) || event.matches(QKeySequence::Paste))
        return true;
    if (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete)
        return true;
    const QList<uint> text = event.text().toUcs4();
    if (text.isEmpty())
        return false;
    // Ctrl with a letter is a command; Ctrl with Alt is how some layouts reach their third level.
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier))
        return false;
    return QChar::isPrint(char32_t(text.front()));
}

void TDBEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        reset();
        selectAll();
        event->accept();
        return;
    }
    if (isEditingKey(*event) && !startEditing()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Input methods and compose sequences deliver their text here rather than as key presses.
void TDBEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const bool typing = !event->commitString().isEmpty() || !event->preeditString().isEmpty();
    if (typing && !startEditing()) {
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

// The middle button pastes the X11 selection: a paste request like any other.
void TDBEdit::mouseReleaseEvent(QMouseEvent* event)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const bool pastesSelection = event->button() == Qt::MiddleButton &&
                                 clipboard->supportsSelection() &&
                                 !clipboard->text(QClipboard::Selection).isEmpty();
    if (pastesSelection && !startEditing()) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

// QLineEdit's own menu offers Cut, Paste and Delete only in a writable box. This one offers them
// whenever the field can be changed, and they start editing first, as their keys do.
void TDBEdit::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool changeable = m_link.CanModify();
    const bool selected = hasSelectedText();
    const bool clipboardText = !QGuiApplication::clipboard()->text().isEmpty();
    addMenuAction(*menu, "edit-undo", tr("&Undo"), QKeySequence::Undo,
                  !isReadOnly() && isUndoAvailable(), [this] { undo(); });
    addMenuAction(*menu, "edit-redo", tr("&Redo"), QKeySequence::Redo,
                  !isReadOnly() && isRedoAvailable(), [this] { redo(); });
    menu->addSeparator();
    addMenuAction(*menu, "edit-cut", tr("Cu&t"), QKeySequence::Cut, changeable && selected,
                  [this] { CutToClipboard(); });
    addMenuAction(*menu, "edit-copy", tr("&Copy"), QKeySequence::Copy, selected,
                  [this] { copy(); });
    addMenuAction(*menu, "edit-paste", tr("&Paste"), QKeySequence::Paste,
                  changeable && clipboardText, [this] { PasteFromClipboard(); });
    addMenuAction(*menu, "delete", tr("Delete"), QKeySequence::UnknownKey, changeable && selected,
                  [this] {
                      if (startEditing())
                          del();
                  });
    menu->addSeparator();
    addMenuAction(*menu, "select-all", tr("Select All"), QKeySequence::SelectAll,
                  !text().isEmpty() && selectedText() != text(), [this] { selectAll(); });
    menu->popup(event->globalPos());
}

template <typename Operation>
void TDBEdit::addMenuAction(QMenu& menu, const char* name, const QString& text,
                            QKeySequence::StandardKey key, bool enabled, Operation operation)
{
    const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
    QAction* action = menu.addAction(shortcut.isEmpty() ? text : text + '\t' + shortcut);
    action->setObjectName(name);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, operation);
}

void TDBEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    restartCaret();
}

void TDBEdit::focusOutEvent(QFocusEvent* event)
{
    restartCaret();
    if (writesBackOnLeaving(event->reason()) && !writeOnLeaving())
        return;
    QLineEdit::focusOutEvent(event);
}

bool TDBEdit::writeOnLeaving()
{
    std::exception_ptr error;
    try {
        m_link.UpdateRecord();
        return true;
    } catch (...) {
        error = std::current_exception();
    }
    // The user corrects the text where it is.
    setFocus(Qt::OtherFocusReason);
    selectAll();
    TApplication::HandleEventException(error);
    return false;
}

bool TDBEdit::startEditing()
{
    bool editing = false;
    TApplication::CatchEventException([&] { editing = m_link.Edit(); });
    return editing;
}

void TDBEdit::showFieldValue()
{
    // The box that wrote the field keeps its own text, untouched by the field's normalising.
    if (m_writing)
        return;
    applyMaxLength();
    TField* field = m_link.Field();
    const QString text = field ? QString::fromStdString(field->DisplayText()) : QString();
    // The same text again keeps the cursor and selection: a key that starts editing acts on them.
    if (text != this->text())
        setText(text);
}

void TDBEdit::writeFieldValue()
{
    TField* field = m_link.Field();
    if (!field)
        return;
    QScopedValueRollback writing(m_writing, true);
    field->SetAsString(text().toStdString());
}

void TDBEdit::applyReadOnly()
{
    setReadOnly(!(m_link.Editing() && m_link.CanModify()));
    // QLineEdit turns input methods off in a read-only box; here their text starts editing.
    setAttribute(Qt::WA_InputMethodEnabled, true);
    restartCaret();
}

bool TDBEdit::drawsOwnCaret() const
{
    return hasFocus() && isReadOnly() && m_link.CanModify();
}

void TDBEdit::restartCaret()
{
    m_caretShown = drawsOwnCaret();
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    if (m_caretShown && flashTime > 0)
        m_caretTimer.start(flashTime / 2, this);
    else
        m_caretTimer.stop();
    update();
}

void TDBEdit::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_caretTimer.timerId()) {
        QLineEdit::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    update();
}

void TDBEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (!m_caretShown || !drawsOwnCaret())
        return;
    // QLineEdit's cursor rectangle reaches 5 pixels left of the caret and 4 beyond its width.
    const QRect around = cursorRect();
    const QRect caret(around.left() + 5, around.top(), qMax(1, around.width() - 9),
                      around.height());
    QPainter painter(this);
    painter.fillRect(caret, palette().color(QPalette::Text));
}

void TDBEdit::applyMaxLength()
{
    TField* field = m_link.Field();
    const int limit = field ? field->Size() : kNoFieldLimit;
    // Setting the limit sets the text again, losing the cursor and selection.
    if (limit != maxLength())
        setMaxLength(limit);
}

// What the link does for another record is a reset of this box alone: the field's text again,
// the typing forgotten.
void TDBEdit::reset()
{
    m_link.RecordChanged();
}
