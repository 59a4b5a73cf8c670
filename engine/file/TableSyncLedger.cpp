#include "TableSyncLedger.h"

#include "PhoneBookFields.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "TableFile.h"
#include "TableSchema.h"

namespace engine {
namespace {

// row is NEW or OLD; a DELETE trigger has only OLD. The log records just the row's id, so a reader
// must look at the row to learn what happened to it.
std::string triggerSql(const std::string& table, const std::string& name, const std::string& event,
                       const std::string& row)
{
    return "CREATE TRIGGER IF NOT EXISTS " + sqlIdentifier("_" + table + "_sync_" + name) +
           " AFTER " + event + " ON " + sqlIdentifier(table) +
           " BEGIN INSERT INTO pelinta_sync_log (entry) VALUES (" + row + "._id); END;";
}

// Marked by what only the current removal trigger does: it moves the removed entry's card.
constexpr std::string_view kRemovalMovesCard = "UPDATE OR REPLACE pelinta_sync_cards";

std::string removalTriggerSql(const std::string& table)
{
    return "CREATE TRIGGER IF NOT EXISTS " + sqlIdentifier("_" + table + "_sync_removed") +
           " AFTER DELETE ON " + sqlIdentifier(table) + " BEGIN " + std::string(kRemovalMovesCard) +
           " SET entry = -entry WHERE entry = OLD._id; INSERT INTO pelinta_sync_log (entry) "
           "VALUES (OLD._id), (-OLD._id); END;";
}

// SQLite fires UPDATE OF when a statement assigns a listed column, even if the value stays the
// same, so a logged row need not differ.
std::string watchedFields()
{
    std::string fields;
    for (std::string_view field : kPhoneBookFields)
        fields += (fields.empty() ? "" : ", ") + sqlIdentifier(field);
    return fields;
}

} // namespace

// Borrows the file's connection, so the file must be open and must outlive the ledger.
TableSyncLedger::TableSyncLedger(TableFile& file) : m_file(file), m_db(*file.m_db)
{
    makeWhereMissing();
}

TableSyncLedger::~TableSyncLedger()
{
    rollback();
}

void TableSyncLedger::makeWhereMissing()
{
    SqliteStatement made(m_db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = "
                               "'pelinta_sync_log'");
    if (made.step()) {
        replaceOldRemovalTrigger();
        return;
    }
    const std::string& table = m_file.m_tableName;
    SqliteTransaction transaction(m_db, SqliteTransaction::Kind::Write);
    m_db.execute("CREATE TABLE IF NOT EXISTS pelinta_sync_log (seq INTEGER PRIMARY KEY "
                 "AUTOINCREMENT, entry INTEGER NOT NULL);"
                 "CREATE TABLE IF NOT EXISTS pelinta_sync_cards (entry INTEGER PRIMARY KEY, href "
                 "TEXT NOT NULL UNIQUE, uid TEXT, etag TEXT, card TEXT, ad TEXT, soyad TEXT, "
                 "telefon1 TEXT, telefon2 TEXT);"
                 "CREATE TABLE IF NOT EXISTS pelinta_sync_settings (name TEXT PRIMARY KEY, value "
                 "TEXT);" +
                 triggerSql(table, "added", "INSERT", "NEW") +
                 triggerSql(table, "changed", "UPDATE OF " + watchedFields(), "NEW") +
                 removalTriggerSql(table));
    transaction.commit();
}

// Books first synced before the removal trigger moved cards keep the trigger they were given
// until their next sync replaces it.
void TableSyncLedger::replaceOldRemovalTrigger()
{
    const std::string& table = m_file.m_tableName;
    SqliteStatement current(m_db,
                            "SELECT sql FROM sqlite_schema WHERE type = 'trigger' AND name = ?1");
    current.bindText(1, "_" + table + "_sync_removed");
    if (current.step() && current.textAt(0).find(kRemovalMovesCard) != std::string::npos)
        return;
    current.reset();
    SqliteTransaction transaction(m_db, SqliteTransaction::Kind::Write);
    m_db.execute("DROP TRIGGER IF EXISTS " + sqlIdentifier("_" + table + "_sync_removed") + ";" +
                 removalTriggerSql(table));
    transaction.commit();
}

// An unknown name and a stored empty value both give empty text.
std::string TableSyncLedger::setting(const std::string& name)
{
    SqliteStatement query(m_db, "SELECT value FROM pelinta_sync_settings WHERE name = ?1");
    query.bindText(1, name);
    return query.step() ? query.textAt(0) : std::string();
}

std::vector<SyncedCard> TableSyncLedger::cards()
{
    SqliteStatement query(m_db, "SELECT entry, href, uid, etag, card, ad, soyad, telefon1, "
                                "telefon2 FROM pelinta_sync_cards ORDER BY entry");
    std::vector<SyncedCard> cards;
    while (query.step()) {
        SyncedCard card;
        card.entry = query.int64At(0);
        card.href = query.textAt(1);
        card.uid = query.textAt(2);
        card.etag = query.textAt(3);
        card.card = query.textAt(4);
        // Columns 5 to 8 are ad, soyad, telefon1 and telefon2, the order in which putCard binds
        // them.
        for (int field = 5; field < 9; ++field)
            card.values.push_back(query.textAt(field));
        cards.push_back(std::move(card));
    }
    return cards;
}

std::int64_t TableSyncLedger::logEnd()
{
    SqliteStatement query(m_db, "SELECT coalesce(max(seq), 0) FROM pelinta_sync_log");
    // An aggregate without GROUP BY yields one row even for an empty log, so the result is then 0.
    query.step();
    return query.int64At(0);
}

// One snapshot makes the list and end agree. Each row is listed once, by its first change: log
// lines for 7, 9, 7 give 7, 9.
std::vector<std::int64_t> TableSyncLedger::changedEntries(std::int64_t& end)
{
    SqliteTransaction snapshot(m_db, SqliteTransaction::Kind::Read);
    end = logEnd();
    std::vector<std::int64_t> entries;
    SqliteStatement query(m_db, "SELECT entry FROM pelinta_sync_log WHERE seq <= ?1 GROUP BY "
                                "entry ORDER BY min(seq)");
    query.bindInt64(1, end);
    while (query.step())
        entries.push_back(query.int64At(0));
    snapshot.commit();
    return entries;
}

void TableSyncLedger::begin()
{
    m_transaction = std::make_unique<SqliteTransaction>(m_db, SqliteTransaction::Kind::Write);
    // Read after the write lock is taken; read earlier, it could miss a line another program adds
    // just before the lock.
    m_ownWritesAfter = logEnd();
}

std::vector<std::int64_t> TableSyncLedger::changedAfter(std::int64_t end)
{
    SqliteStatement query(m_db, "SELECT DISTINCT entry FROM pelinta_sync_log WHERE seq > ?1 AND "
                                "seq <= ?2");
    query.bindInt64(1, end).bindInt64(2, m_ownWritesAfter);
    std::vector<std::int64_t> entries;
    while (query.step())
        entries.push_back(query.int64At(0));
    return entries;
}

// href is unique as well, so REPLACE also removes another entry's card that has the same href.
void TableSyncLedger::putCard(const SyncedCard& card)
{
    if (!m_putCard) {
        m_putCard = std::make_unique<SqliteStatement>(
            m_db, "INSERT OR REPLACE INTO pelinta_sync_cards (entry, href, uid, etag, card, ad, "
                  "soyad, telefon1, telefon2) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    }
    SqliteStatement::Scope scope(*m_putCard);
    m_putCard->bindInt64(1, card.entry)
        .bindText(2, card.href)
        .bindText(3, card.uid)
        .bindText(4, card.etag)
        .bindText(5, card.card);
    // Missing values are stored as empty text, so each of the four columns is bound on every use
    // of the statement.
    for (size_t i = 0; i < 4; ++i)
        m_putCard->bindText(static_cast<int>(6 + i), i < card.values.size() ? card.values[i] : "");
    m_putCard->step();
}

void TableSyncLedger::dropCard(std::int64_t entry)
{
    SqliteStatement drop(m_db, "DELETE FROM pelinta_sync_cards WHERE entry = ?1");
    drop.bindInt64(1, entry).step();
}

void TableSyncLedger::setSetting(const std::string& name, const std::string& value)
{
    // A setting given its own value again is left alone, so that a sync that changes nothing
    // writes nothing to the file.
    SqliteStatement set(m_db, "INSERT INTO pelinta_sync_settings (name, value) VALUES (?1, ?2) "
                              "ON CONFLICT (name) DO UPDATE SET value = excluded.value "
                              "WHERE value IS NOT excluded.value");
    set.bindText(1, name).bindText(2, value).step();
}

void TableSyncLedger::commit(std::int64_t end, const std::vector<std::int64_t>& keep)
{
    SqliteStatement consume(m_db, "DELETE FROM pelinta_sync_log WHERE seq <= ?1 OR seq > ?2");
    consume.bindInt64(1, end).bindInt64(2, m_ownWritesAfter).step();
    SqliteStatement log(m_db, "INSERT INTO pelinta_sync_log (entry) VALUES (?1)");
    for (std::int64_t entry : keep) {
        SqliteStatement::Scope scope(log);
        log.bindInt64(1, entry).step();
    }
    m_transaction->commit();
    // Reached only if the commit did not throw; otherwise the transaction is still held for
    // rollback to end.
    m_transaction.reset();
}

// Does nothing when no transaction is open, so the destructor can call it after a commit.
void TableSyncLedger::rollback() noexcept
{
    m_transaction.reset();
}

} // namespace engine
