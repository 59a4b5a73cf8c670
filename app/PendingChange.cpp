#include "PendingChange.h"

#include "Exception.h"
#include "TApplication.h"
#include "TTable.h"

void PendingChange::settleAtProgramEnd(TTable& table)
{
    if (!table.Active())
        return;
    try {
        table.CheckBrowseMode();
    } catch (const Exception& error) {
        Application->ShowException(error);
    }
}
