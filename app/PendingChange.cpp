#include "PendingChange.h"

#include "EDBEngineError.h"
#include "Exception.h"
#include "Status.h"
#include "TApplication.h"
#include "TTable.h"

namespace {

bool lostConnection(const EDBEngineError& error)
{
    return error.ErrorCode() == static_cast<std::uint16_t>(engine::Status::ConnectionLost);
}

} // namespace

// The person is leaving: a post refused for a lost connection is sent once more, on a new one,
// before the error box is the last word. An edit is sent again only under its lock and over the
// values it was read with, so the second try never overwrites someone else's change; a new
// entry cannot be stored twice, its first name being the table's unique key.
void PendingChange::settleAtProgramEnd(TTable& table)
{
    if (!table.Active())
        return;
    try {
        try {
            table.CheckBrowseMode();
        } catch (const EDBEngineError& error) {
            if (!lostConnection(error))
                throw;
            table.CheckBrowseMode();
        }
    } catch (const Exception& error) {
        Application->ShowException(error);
    }
}
