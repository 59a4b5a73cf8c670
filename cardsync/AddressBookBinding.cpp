#include "AddressBookBinding.h"

#include "Store.h"
#include "SyncLedger.h"
#include "SyncPlanner.h"
#include "UndoLog.h"

namespace cardsync {

AddressBookBinding::AddressBookBinding(engine::Store& book) : m_ledger(book.syncLedger())
{
}

AddressBookBinding::~AddressBookBinding() = default;

std::string AddressBookBinding::boundUrl()
{
    return m_ledger->setting("url");
}

std::string AddressBookBinding::forget()
{
    const std::string bound = boundUrl();
    std::int64_t logEnd = 0;
    m_ledger->changedEntries(logEnd);
    m_ledger->begin();
    try {
        for (const engine::SyncedCard& card : m_ledger->cards())
            m_ledger->dropCard(card.entry);
        m_ledger->setSetting("url", "");
        m_ledger->setSetting("token", "");
        m_ledger->setSetting(SyncPlanner::kSkippedSetting, "");
        m_ledger->setSetting(SyncPlanner::kRefusedSetting, "");
        // What the undo log would put back belongs to the old address book's cards.
        m_ledger->setSetting(UndoLog::kSetting, "");
        m_ledger->commit(logEnd, {});
    } catch (...) {
        m_ledger->rollback();
        throw;
    }
    return bound;
}

} // namespace cardsync
