#include "ServerSyncLedger.h"

#include "AsciiText.h"
#include "PgConnection.h"
#include "PgResult.h"
#include "PgTransaction.h"
#include "ServerSchema.h"

#include <set>

namespace engine {

ServerSyncLedger::ServerSyncLedger(PgConnection& db, const std::string& tableName,
                                   const ServerLayout& layout)
    : m_db(db), m_table(layout.table)
{
    // Looked up by oid, so the ledger's tables land in the phone book's own schema whatever the
    // session's search_path is.
    PgResult schema = m_db.exec("SELECT n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                "c.relnamespace WHERE c.oid = $1",
                                {std::to_string(layout.oid)});
    const std::string qualifier = m_db.identifier(schema.text(0, 0)) + ".";
    m_log = qualifier + m_db.identifier(tableName + "_sync_log");
    m_cards = qualifier + m_db.identifier(tableName + "_sync_cards");
    m_settings = qualifier + m_db.identifier(tableName + "_sync_settings");
    // The trigger's name goes unqualified because PostgreSQL puts a trigger in its table's schema
    // and accepts no other there.
    makeWhereMissing(layout, qualifier + m_db.identifier(tableName + "_sync_log_trigger"),
                     m_db.identifier(tableName + "_sync_log"));
}

ServerSyncLedger::~ServerSyncLedger()
{
    rollback();
}

void ServerSyncLedger::makeWhereMissing(const ServerLayout& layout, const std::string& function,
                                        const std::string& trigger)
{
    // to_regclass gives null for an unknown name instead of an error. Testing the log alone is
    // enough, since all the objects are created in one transaction.
    PgResult made = m_db.exec("SELECT to_regclass($1) IS NOT NULL", {m_log});
    if (made.boolean(0, 0))
        return;
    // Goes into UPDATE OF, so an update that sets none of these columns logs nothing. The names
    // are spliced in as they stand and must already be valid SQL.
    std::string fields;
    for (const std::string& column : layout.columns)
        fields += (fields.empty() ? "" : ", ") + column;
    PgTransaction transaction(m_db, PgTransaction::Kind::Write);
    // The function's fixed search_path leaves out the log's schema, hence the qualified name
    // inside it. OLD is needed for a delete, where NEW is null; the NULL returned is ignored in an
    // AFTER trigger.
    m_db.execScript(
        "LOCK TABLE " + m_table +
        " IN SHARE ROW EXCLUSIVE MODE;"
        "CREATE TABLE " +
        m_log +
        " (seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, entry "
        "bigint NOT NULL);"
        "CREATE TABLE " +
        m_cards +
        " (entry bigint PRIMARY KEY, href text NOT NULL UNIQUE, uid "
        "text, etag text, card text, ad text, soyad text, telefon1 text, telefon2 text);"
        "CREATE TABLE " +
        m_settings +
        " (name text PRIMARY KEY, value text);"
        "CREATE FUNCTION " +
        function +
        "() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET "
        "search_path = pg_catalog, pg_temp AS $body$ BEGIN INSERT INTO " +
        m_log +
        " (entry) VALUES (CASE WHEN TG_OP = 'DELETE' THEN OLD._id ELSE NEW._id END); RETURN "
        "NULL; END $body$;"
        "REVOKE ALL ON FUNCTION " +
        function +
        "() FROM PUBLIC;"
        "CREATE TRIGGER " +
        trigger + " AFTER INSERT OR DELETE OR UPDATE OF " + fields + " ON " + m_table +
        " FOR EACH ROW EXECUTE FUNCTION " + function + "();");
    transaction.commit();
}

std::string ServerSyncLedger::setting(const std::string& name)
{
    // A name never set reads the same as one set to an empty string.
    PgResult value = m_db.exec("SELECT value FROM " + m_settings + " WHERE name = $1", {name});
    return value.rows() ? value.text(0, 0) : std::string();
}

std::vector<SyncedCard> ServerSyncLedger::cards()
{
    PgResult rows = m_db.exec("SELECT entry, href, uid, etag, card, ad, soyad, telefon1, telefon2 "
                              "FROM " +
                              m_cards + " ORDER BY entry");
    std::vector<SyncedCard> cards;
    for (int row = 0; row < rows.rows(); ++row) {
        SyncedCard card;
        card.entry = rows.int64(row, 0);
        card.href = rows.text(row, 1);
        card.uid = rows.text(row, 2);
        card.etag = rows.text(row, 3);
        card.card = rows.text(row, 4);
        // Columns 5 to 8 become values[0] to values[3], the order putCard() stores them in.
        for (int field = 5; field < 9; ++field)
            card.values.push_back(rows.text(row, field));
        cards.push_back(std::move(card));
    }
    return cards;
}

std::int64_t ServerSyncLedger::logEnd()
{
    // An empty log gives 0, below the first identity number, 1. The result can fall after commit()
    // deletes lines, while the numbering goes on.
    return m_db.exec("SELECT coalesce(max(seq), 0) FROM " + m_log).int64(0, 0);
}

// A line of the log becomes visible when its writer commits, which need not be in the order of
// the numbers: a writer that took a number below `end` may commit after the log was read. So the
// lines read here are remembered one by one; only they are consumed at the end, and a line that
// was still on its way counts as a change made since (changedAfter).
std::vector<std::int64_t> ServerSyncLedger::changedEntries(std::int64_t& end)
{
    PgTransaction snapshot(m_db, PgTransaction::Kind::Snapshot);
    end = logEnd();
    PgResult rows = m_db.exec("SELECT seq, entry FROM " + m_log + " WHERE seq <= $1 ORDER BY seq",
                              {std::to_string(end)});
    snapshot.commit();
    std::vector<std::int64_t> entries;
    std::set<std::int64_t> seen;
    // Starts afresh on each call. Lines (5, entry 7), (6, entry 9), (8, entry 7) give "{5,6,8}"
    // and the entries 7, 9: each entry once, in order of its first line.
    m_linesRead = "{";
    for (int row = 0; row < rows.rows(); ++row) {
        m_linesRead += (row ? "," : "") + rows.text(row, 0);
        if (seen.insert(rows.int64(row, 1)).second)
            entries.push_back(rows.int64(row, 1));
    }
    m_linesRead += "}";
    return entries;
}

void ServerSyncLedger::begin()
{
    m_transaction = std::make_unique<PgTransaction>(m_db, PgTransaction::Kind::Write);
    // The lock waits for writers under way to finish, so their lines are visible to logEnd()
    // below. Taking the mark first could put such a line above it, and commit() would delete it as
    // this sync's own.
    m_db.execScript("LOCK TABLE " + m_table + " IN SHARE ROW EXCLUSIVE MODE");
    m_ownWritesAfter = logEnd();
}

std::vector<std::int64_t> ServerSyncLedger::changedAfter(std::int64_t)
{
    PgResult rows = m_db.exec("SELECT DISTINCT entry FROM " + m_log +
                                  " WHERE seq <= $2 AND NOT seq = ANY ($1::bigint[])",
                              {m_linesRead, std::to_string(m_ownWritesAfter)});
    std::vector<std::int64_t> entries;
    for (int row = 0; row < rows.rows(); ++row)
        entries.push_back(rows.int64(row, 0));
    return entries;
}

void ServerSyncLedger::putCard(const SyncedCard& card)
{
    std::vector<std::optional<std::string>> params{std::to_string(card.entry), card.href, card.uid,
                                                   card.etag, card.card};
    // Fills up to exactly four values, as the statement has nine parameters; missing ones are
    // stored empty and extra ones ignored.
    for (size_t i = 0; i < 4; ++i)
        params.push_back(i < card.values.size() ? card.values[i] : "");
    // Only a clash on entry turns into an update. href is unique too, so a href moving to another
    // entry needs dropCard() on the old one first, or the statement fails.
    m_db.exec("INSERT INTO " + m_cards +
                  " (entry, href, uid, etag, card, ad, soyad, telefon1, telefon2) VALUES ($1, $2, "
                  "$3, $4, $5, $6, $7, $8, $9) ON CONFLICT (entry) DO UPDATE SET href = $2, uid = "
                  "$3, etag = $4, card = $5, ad = $6, soyad = $7, telefon1 = $8, telefon2 = $9",
              params);
}

void ServerSyncLedger::dropCard(std::int64_t entry)
{
    m_db.exec("DELETE FROM " + m_cards + " WHERE entry = $1", {std::to_string(entry)});
}

void ServerSyncLedger::setSetting(const std::string& name, const std::string& value)
{
    // A setting given its own value again is left alone: no new row version for every sync.
    m_db.exec("INSERT INTO " + m_settings +
                  " (name, value) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE SET value = $2 "
                  "WHERE " +
                  m_settings + ".value IS DISTINCT FROM $2",
              {name, value});
}

void ServerSyncLedger::commit(std::int64_t, const std::vector<std::int64_t>& keep)
{
    m_db.exec("DELETE FROM " + m_log + " WHERE seq = ANY ($1::bigint[]) OR seq > $2",
              {m_linesRead, std::to_string(m_ownWritesAfter)});
    // Has to follow the delete: these new lines are numbered above the mark and would be removed
    // with the sync's own. They make the next changedEntries() return the kept entries again.
    for (std::int64_t entry : keep)
        m_db.exec("INSERT INTO " + m_log + " (entry) VALUES ($1)", {std::to_string(entry)});
    // Needs a begin() before it. If a statement here throws, m_transaction stays set until
    // rollback() or the destructor drops it.
    m_transaction->commit();
    m_transaction.reset();
}

void ServerSyncLedger::rollback() noexcept
{
    // Does nothing when no transaction is open, so the destructor can call it after a commit too.
    m_transaction.reset();
}

} // namespace engine
