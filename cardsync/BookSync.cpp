#include "BookSync.h"

#include "AddressBook.h"
#include "DeletionGuard.h"
#include "Store.h"
#include "SyncExecutor.h"
#include "SyncLedger.h"
#include "SyncPlanner.h"

#include <memory>

namespace cardsync {

std::string SyncReport::line() const
{
    return std::to_string(cardsAdded) + " cards added, " + std::to_string(cardsChanged) +
           " changed, " + std::to_string(cardsRemoved) + " removed; " +
           std::to_string(entriesAdded) + " entries added, " + std::to_string(entriesChanged) +
           " changed, " + std::to_string(entriesRemoved) + " removed";
}

BookSync::BookSync(engine::Store& book, carddav::AddressBook& addressBook, SyncOptions options)
    : m_book(book), m_addressBook(addressBook), m_options(options)
{
}

SyncReport BookSync::run()
{
    std::unique_ptr<engine::SyncLedger> ledger = m_book.syncLedger();
    SyncPlan plan = SyncPlanner(m_book, m_addressBook, *ledger).plan();
    SyncReport report;
    report.notices = plan.notices;
    if (m_options.dryRun) {
        for (const SyncPlan::Action& action : plan.actions)
            report.plan.push_back(action.line());
        return report;
    }
    if (!m_options.allowDeletions)
        DeletionGuard::check(plan, m_addressBook.url());
    SyncExecutor(m_book, m_addressBook, *ledger, report).carryOut(std::move(plan));
    return report;
}

} // namespace cardsync
