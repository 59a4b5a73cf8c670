#include "SyncUndo.h"

#include "AddressBook.h"
#include "CardDavError.h"
#include "EngineError.h"
#include "Store.h"
#include "SyncFailed.h"
#include "SyncLedger.h"
#include "Text.h"
#include "UndoLog.h"

#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>

namespace cardsync {
namespace {

using Item = UndoLog::Item;

constexpr int kMaxOtherNames = 100;

// The resource name an href ends in, its percent-encoding undone.
std::string resourceNameOf(const std::string& href)
{
    const std::string segment = href.substr(href.find_last_of('/') + 1);
    std::string name;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        const int high =
            i + 2 < segment.size() ? exchange::text::hexDigitValue(segment[i + 1]) : -1;
        const int low = high >= 0 ? exchange::text::hexDigitValue(segment[i + 2]) : -1;
        if (segment[i] == '%' && low >= 0) {
            name += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            name += segment[i];
        }
    }
    return name;
}

// "ali.vcf" -> "ali-2.vcf"
std::string otherName(const std::string& name, int number)
{
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    return stem + "-" + std::to_string(number) + extension;
}

struct Undoing {
    engine::Store& book;
    carddav::CardCollection& remote;
    UndoReport report;
    std::vector<std::int64_t> keep, locked;

    void couldNot(SyncNotice notice)
    {
        report.notices.push_back(std::move(notice));
        ++report.notBack;
    }

    void putCardBack(const Item& item)
    {
        const std::string name = resourceNameOf(item.href);
        for (int number = 1; number <= kMaxOtherNames; ++number) {
            const std::string tried = number == 1 ? name : otherName(name, number);
            try {
                const carddav::CardRef made = remote.create(tried, item.text);
                if (number > 1)
                    report.notices.push_back(
                        {SyncNotice::Kind::CardPutBackUnderOtherName, {}, item.href, made.href});
                ++report.cardsBack;
                return;
            } catch (const carddav::CardDavError& error) {
                if (error.kind() != carddav::CardDavError::Kind::AlreadyExists)
                    throw;
            }
        }
        couldNot({SyncNotice::Kind::CardNamesTaken, {}, item.href});
    }

    void restoreCard(const Item& item)
    {
        try {
            remote.update(item.href, item.etag, item.text);
            ++report.cardsBack;
        } catch (const carddav::CardDavError& error) {
            if (error.kind() != carddav::CardDavError::Kind::ChangedOnServer)
                throw;
            couldNot({SyncNotice::Kind::CardChangedSince, {}, item.href});
        }
    }

    void putEntryBack(const Item& item)
    {
        if (book.byKey(item.values.ad)) {
            couldNot({SyncNotice::Kind::EntryNameTaken, item.values.ad});
            return;
        }
        book.insert(item.values.row());
        ++report.entriesBack;
    }

    void restoreEntry(const Item& item, const std::map<std::int64_t, EntryValues>& rows)
    {
        const auto row = rows.find(item.entry);
        if (row == rows.end()) {
            couldNot({SyncNotice::Kind::EntryRemovedSince, item.was.ad});
            return;
        }
        if (row->second != item.values) {
            couldNot({SyncNotice::Kind::EntryChangedSince, item.was.ad});
            return;
        }
        try {
            book.lockRecord(item.entry);
        } catch (const engine::EngineError& error) {
            if (error.status() != engine::Status::RecordLocked)
                throw;
            couldNot({SyncNotice::Kind::EntryBeingEditedNow, item.was.ad});
            return;
        }
        locked.push_back(item.entry);
        book.update(item.entry, item.was.row());
        keep.push_back(item.entry);
        ++report.entriesBack;
    }

    void unlockAll() noexcept
    {
        for (std::int64_t entry : locked)
            book.unlockRecord(entry);
    }
};

} // namespace

std::string UndoReport::line() const
{
    if (nothingToUndo)
        return "nothing to undo: no sync of the last 30 days removed or overwrote anything";
    return "undone: " + exchange::text::counted(entriesBack, "entry", "entries") + " and " +
           exchange::text::counted(cardsBack, "card", "cards") + " put back; " +
           std::to_string(notBack) + " could not be";
}

SyncUndo::SyncUndo(engine::Store& book, carddav::CardCollection& addressBook)
    : m_book(book), m_addressBook(addressBook)
{
}

UndoReport SyncUndo::run()
{
    std::unique_ptr<engine::SyncLedger> ledger = m_book.syncLedger();
    const std::string syncedWith = ledger->setting("url");
    if (!syncedWith.empty() && syncedWith != m_addressBook.url())
        throw SyncFailed(
            {SyncNotice::Kind::BoundToAnotherAddressBook, {}, syncedWith, m_addressBook.url()});
    std::vector<UndoLog::Sync> syncs = UndoLog::parsed(ledger->setting(UndoLog::kSetting));
    UndoLog::prune(syncs, std::time(nullptr));
    Undoing undoing{m_book, m_addressBook, {}, {}, {}};
    if (syncs.empty()) {
        undoing.report.nothingToUndo = true;
        return undoing.report;
    }
    const UndoLog::Sync last = syncs.back();
    syncs.pop_back();

    for (const Item& item : last.items) {
        if (item.kind == Item::Kind::CardDeleted)
            undoing.putCardBack(item);
        else if (item.kind == Item::Kind::CardOverwritten)
            undoing.restoreCard(item);
    }
    std::map<std::int64_t, EntryValues> rows;
    m_book.scan(
        [&](const engine::Row& row) { rows.emplace(row.id, EntryValues::ofRow(row.values)); });
    ledger->begin();
    try {
        for (const Item& item : last.items) {
            if (item.kind == Item::Kind::EntryRemoved)
                undoing.putEntryBack(item);
            else if (item.kind == Item::Kind::EntryOverwritten)
                undoing.restoreEntry(item, rows);
        }
        ledger->setSetting(UndoLog::kSetting, UndoLog::serialized(syncs));
        // Nothing of the log before is consumed: the changes made since the last sync are still
        // to be sent.
        ledger->commit(0, undoing.keep);
    } catch (...) {
        undoing.unlockAll();
        throw;
    }
    undoing.unlockAll();
    return undoing.report;
}

} // namespace cardsync
