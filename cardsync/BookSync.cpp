#include "BookSync.h"

#include "AddressBook.h"
#include "DeletionGuard.h"
#include "Store.h"
#include "SyncExecutor.h"
#include "SyncLedger.h"
#include "SyncPlanner.h"
#include "Text.h"

#include <memory>
#include <stdexcept>

namespace cardsync {

using exchange::text::counted;

std::string SyncReport::line() const
{
    return counted(cardsAdded, "card", "cards") + " added, " + std::to_string(cardsChanged) +
           " changed, " + std::to_string(cardsRemoved) + " removed; " +
           counted(entriesAdded, "entry", "entries") + " added, " + std::to_string(entriesChanged) +
           " changed, " + std::to_string(entriesRemoved) + " removed";
}

BookSync::BookSync(engine::Store& book, carddav::CardCollection& addressBook, SyncOptions options)
    : m_book(book), m_addressBook(addressBook), m_options(options)
{
}

BookSync::~BookSync() = default;

SyncReport BookSync::run()
{
    SyncPlan planned = plan();
    if (!m_options.dryRun)
        return carryOut(std::move(planned));
    SyncReport report;
    report.notices = planned.notices;
    report.plan = std::move(planned.actions);
    return report;
}

SyncPlan BookSync::plan()
{
    m_ledger = m_book.syncLedger();
    return SyncPlanner(m_book, m_addressBook, *m_ledger).plan();
}

SyncReport BookSync::carryOut(SyncPlan plan)
{
    if (!m_ledger)
        throw std::logic_error("a sync's plan is carried out after it is made");
    if (!m_options.allowDeletions)
        DeletionGuard::check(plan, m_addressBook.url());
    if (m_options.beforeWritingThere && plan.writesThere())
        m_options.beforeWritingThere();
    SyncReport report;
    report.notices = plan.notices;
    SyncExecutor(m_book, m_addressBook, *m_ledger, report).carryOut(std::move(plan));
    m_ledger.reset();
    return report;
}

} // namespace cardsync
