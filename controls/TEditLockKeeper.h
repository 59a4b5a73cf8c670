#pragma once

// Keeps the lock of the record being edited for as long as the edit is open, however long the
// person takes: linked to the window's data source, it asks the table every half second, while
// the table is in edit state, to renew its lock when due (TTable::KeepLocksAlive). A table whose
// locks never run out (a file) does nothing then. Runs on the window's thread, as every call of
// the table does.
#include "TDataLink.h"

#include <QObject>
#include <QTimer>

class TEditLockKeeper : public QObject, public TDataLink {
    Q_OBJECT

public:
    explicit TEditLockKeeper(QObject* parent = nullptr);

    static constexpr int kIntervalMilliseconds = 500;
    bool IsKeeping() const { return m_timer.isActive(); }

    void StateChanged() override;

private:
    QTimer m_timer;
};
