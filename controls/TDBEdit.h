#pragma once

// A data-aware edit box: shows one field of the current record and lets the user change it.
//
// The box is read-only unless the table is in edit or insert state. An editing key (a printable
// character, Backspace, Delete, Ctrl+V, Ctrl+X, Shift+Insert), a committed input-method text, or a
// cut or paste request first asks the data source to edit (an empty table starts an insert) and
// then takes effect, so the first character typed shows at once. A key that fails to start
// editing is dropped, and the failure shown in the application's error box.
//
// Typing stays in the box until it is written into the field: when the focus moves to another
// control, or on the table's update request (before Post and before any move settles a pending
// change), whether or not the window is shown. Every record-changed notification replaces the text
// with the field's and drops typing not yet written. Escape does the same for this box alone and
// selects all of it. The field's size is the longest text the box takes. A focused box shows its
// caret in browse state too, where the next key will type.
#include "DataFieldBinding.h"

#include <QBasicTimer>
#include <QKeySequence>
#include <QLineEdit>

class QMenu;

class TDBEdit : public QLineEdit, public DataFieldBinding {
    Q_OBJECT
    Q_PROPERTY(QString DataField READ DataField WRITE setDataField)
    Q_PROPERTY(QString DataSourceName READ DataSourceName WRITE setDataSourceName)

public:
    explicit TDBEdit(QWidget* parent = nullptr);

    // True while the text differs from the field by the user's typing, not yet written.
    bool Modified() const { return m_link.IsModified(); }

    // Cut and paste requests: like Ctrl+X and Ctrl+V, they start editing first; a request that
    // fails to start editing is dropped, its error shown.
    void CutToClipboard();
    void PasteFromClipboard();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    template <typename Operation>
    void addMenuAction(QMenu& menu, const char* name, const QString& text,
                       QKeySequence::StandardKey key, bool enabled, Operation operation);
    static bool isEditingKey(const QKeyEvent& event);
    // Asks the table to edit; a failure is shown in the error box. True when the table edits.
    bool startEditing();
    // Writes typing not yet written into the field. On failure the box takes the focus back with
    // its text selected, the error is shown, and false comes back.
    bool writeOnLeaving();
    void showFieldValue();
    void writeFieldValue();
    void applyReadOnly();
    void applyMaxLength();
    void reset();
    // QLineEdit shows no caret in a read-only box. In browse state the box is read-only, yet
    // typing goes into it (it starts editing first), so there it draws the caret itself,
    // blinking like QLineEdit's own.
    bool drawsOwnCaret() const;
    void restartCaret();

    bool m_writing = false; // the field is being written from this box
    QBasicTimer m_caretTimer;
    bool m_caretShown = false;
};
