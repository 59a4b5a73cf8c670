#include "TEditLockKeeper.h"

#include "TTable.h"

TEditLockKeeper::TEditLockKeeper(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(kIntervalMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (TTable* table = DataSet())
            table->KeepLocksAlive();
    });
}

void TEditLockKeeper::StateChanged()
{
    TTable* table = DataSet();
    if (table && table->State() == dsEdit)
        m_timer.start();
    else
        m_timer.stop();
}
