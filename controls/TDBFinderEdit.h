#pragma once

// A search edit: its text is only ever a search text, never written into the table. Each
// qualifying key release locates the first record whose field begins with the text (case
// ignored, with the default options) and makes it the current record of the whole program; the
// edit keeps exactly what was typed. Otherwise it follows the current record like any
// data-aware edit: it shows its field's value, is disabled while the record is being changed
// and is empty and disabled while a new record is being inserted.
//
// Two flags of its own:
//   found     the last search found a record (cleared by Escape and by a search of empty text);
//   own move  set only while its own search runs, so that the notices the search causes leave
//             the typed text alone.
// Leaving the edit for another control completes a found text to the whole stored value.
#include "DataFieldBinding.h"
#include "TTable.h"

#include <QLineEdit>

class TDBFinderEdit : public QLineEdit, public DataFieldBinding {
    Q_OBJECT
    Q_PROPERTY(QString DataField READ DataField WRITE setDataField)
    Q_PROPERTY(QString DataSourceName READ DataSourceName WRITE setDataSourceName)
    // False: key releases do not search.
    Q_PROPERTY(bool IncrementalSearch READ IncrementalSearch WRITE setIncrementalSearch)
    // TLocateOption bits, passed to TTable::Locate as they are.
    Q_PROPERTY(int LocateOptions READ LocateOptions WRITE setLocateOptions)
    // Select the whole text when the edit takes the focus other than by the mouse.
    Q_PROPERTY(bool AutoSelect READ AutoSelect WRITE setAutoSelect)

public:
    explicit TDBFinderEdit(QWidget* parent = nullptr);

    bool IncrementalSearch() const { return m_incrementalSearch; }
    void setIncrementalSearch(bool on) { m_incrementalSearch = on; }
    int LocateOptions() const { return m_locateOptions; }
    void setLocateOptions(int options) { m_locateOptions = options; }
    bool AutoSelect() const { return m_autoSelect; }
    void setAutoSelect(bool on) { m_autoSelect = on; }

    // Whether the last search found a record.
    bool Found() const { return m_found; }

    // Searches with the current text, as a qualifying key release does. An error of the table
    // (a pending change that cannot be posted) propagates; the edit keeps its text.
    void Search();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showCurrentEntry();
    bool fieldAvailable() const;
    bool inserting() const;
    void completeToStoredValue();

    bool m_incrementalSearch = true;
    int m_locateOptions = loCaseInsensitive | loPartialKey;
    bool m_autoSelect = true;
    bool m_found = false;
    bool m_ownMove = false;
    bool m_leftPressed = false;
};
