#include "ServerStore.h"

#include "Collation.h"
#include "EngineError.h"
#include "PasswordList.h"
#include "PasswordRequiredError.h"
#include "PgConnection.h"
#include "PgTransaction.h"
#include "PhoneNumberKey.h"
#include "ServerBulkLoad.h"
#include "ServerSchema.h"
#include "ServerSyncLedger.h"

namespace engine {
namespace {

// Rows a case-ignoring search takes from the server at a time, after its first question. The
// first asks for one row: the server's fold almost always agrees with the engine's, and for a
// common beginning the server walks the key's index and filters, so that asking for sixteen would
// walk sixteen times as far (for a surname prefix held by one entry in a hundred, some 1,600 rows
// instead of 100) only to throw fifteen away.
constexpr int kSearchBatch = 16;
// Rows an export takes from the server at a time.
constexpr int kScanBatch = 1000;

int searchBatch(bool first)
{
    return first ? 1 : kSearchBatch;
}

bool beginsWith(const std::string& value, const std::string& folded)
{
    return Collation::folded(value).compare(0, folded.size(), folded) == 0;
}

} // namespace

// A read is safe to send twice: one that fails for a lost session (the server restarted, or
// ended the session for idling) is sent once more, on a new session, so that the person sees
// the answer instead of an error. Inside a transaction nothing is tried again: the statements
// after the loss would run outside it.
template <typename Read> auto ServerStore::retried(Read read) -> decltype(read())
{
    // A read made of reads (a search that starts with first()) is tried again as a whole.
    if (m_reading || m_db->inTransaction())
        return read();
    struct Reading {
        bool& flag;
        explicit Reading(bool& f) : flag(f) { flag = true; }
        ~Reading() { flag = false; }
    };
    try {
        Reading reading(m_reading);
        return read();
    } catch (const EngineError& error) {
        if (error.status() != Status::ConnectionLost)
            throw;
    }
    m_ahead.clear();
    Reading reading(m_reading);
    return read();
}

ServerStore::ServerStore(std::unique_ptr<PgConnection> db, std::string description)
    : m_db(std::move(db)), m_description(std::move(description))
{
}

// The server drops a session's locks when the session ends, but it learns of that end a moment
// after the connection closes: a program that closes the table and at once tells another to edit
// would race it. The locks are therefore given back while the connection is still open.
ServerStore::~ServerStore()
{
    if (m_locked.empty())
        return;
    try {
        // Never a new connection just for this: a lost session took its locks with it.
        m_db->execInSession(m_db->generation(), "SELECT pg_advisory_unlock_all()", {});
    } catch (...) {
        // The connection is gone, and the locks with it.
    }
}

// libpq's own means come first (a password in the string, PGPASSWORD, the password file), then
// the passwords typed during this run for this server, in the order they were added. A server
// that refuses them all is noted as the one asking, so that the next password typed is kept
// for it.
std::unique_ptr<PgConnection> ServerStore::connect(const std::string& conninfo,
                                                   PasswordList* passwords)
{
    try {
        return std::make_unique<PgConnection>(conninfo);
    } catch (const PasswordRequiredError& error) {
        if (!passwords)
            throw;
        for (const std::string& password : passwords->forServer(error.server())) {
            try {
                return std::make_unique<PgConnection>(conninfo, password);
            } catch (const PasswordRequiredError&) {
                // Wrong for this server: the next one is tried.
            }
        }
        passwords->noteAsking(error.server());
        throw;
    }
}

std::unique_ptr<ServerStore> ServerStore::open(const std::string& conninfo, const std::string& name,
                                               OpenOptions options, PasswordList* passwords)
{
    Collation::instance();
    std::unique_ptr<PgConnection> db = connect(conninfo, passwords);
    std::string description = "table " + name + ", " + db->whereabouts();
    db->setSubject(description);
    std::unique_ptr<ServerStore> store(new ServerStore(std::move(db), std::move(description)));
    store->m_tableName = name;
    store->m_layout = std::make_unique<ServerLayout>(ServerSchema::read(*store->m_db, name));
    store->m_readOnly = options.readOnly || !store->m_layout->writable;
    if (!store->m_readOnly)
        ServerSchema::addMissingIndexes(*store->m_db, name, *store->m_layout);
    return store;
}

void ServerStore::create(const std::string& conninfo, const std::string& name,
                         const std::vector<FieldInfo>& fields, PasswordList* passwords)
{
    std::unique_ptr<PgConnection> db = connect(conninfo, passwords);
    db->setSubject("table " + name + ", " + db->whereabouts());
    ServerSchema::create(*db, name, fields);
}

const std::vector<FieldInfo>& ServerStore::fields() const
{
    return m_layout->fields;
}

const std::vector<IndexInfo>& ServerStore::indexes() const
{
    return m_layout->indexes;
}

std::string ServerStore::selectSql() const
{
    std::string sql = "SELECT ";
    for (const std::string& column : m_layout->columns)
        sql += column + ", ";
    return sql + "_id FROM " + m_layout->table;
}

Row ServerStore::readRow(const PgResult& result, int row) const
{
    Row out;
    size_t count = m_layout->columns.size();
    for (size_t i = 0; i < count; ++i)
        out.values.push_back(result.text(row, static_cast<int>(i)));
    out.id = result.int64(row, static_cast<int>(count));
    out.key = out.values[static_cast<size_t>(m_layout->keyField)];
    return out;
}

std::optional<Row> ServerStore::fetchOne(const std::string& sql,
                                         const std::vector<std::optional<std::string>>& params)
{
    PgResult result = m_db->exec(sql, params);
    if (result.rows() == 0)
        return std::nullopt;
    return readRow(result, 0);
}

std::optional<Row> ServerStore::first()
{
    return retried([&] {
        return fetchOne(selectSql() + " ORDER BY " + m_layout->keyColumn() + " LIMIT 1", {});
    });
}

std::optional<Row> ServerStore::last()
{
    return retried([&] {
        return fetchOne(selectSql() + " ORDER BY " + m_layout->keyColumn() + " DESC LIMIT 1", {});
    });
}

std::optional<Row> ServerStore::next(const Row& from)
{
    return step(from, true);
}

std::optional<Row> ServerStore::prior(const Row& from)
{
    return step(from, false);
}

// A round trip to the server costs more than reading a row: a step reads ahead (see ReadAhead).
// The key is unique, so it alone gives the place.
std::optional<Row> ServerStore::step(const Row& from, bool forward)
{
    if (std::optional<Row> ahead = m_ahead.take(from, forward))
        return ahead;
    m_ahead.clear();
    const std::string& key = m_layout->keyColumn();
    PgResult result = retried([&] {
        return m_db->exec(selectSql() + " WHERE " + key + (forward ? " > $1" : " < $1") +
                              " ORDER BY " + key + (forward ? "" : " DESC") + " LIMIT " +
                              std::to_string(ReadAhead::kRows),
                          {from.key});
    });
    if (result.rows() == 0)
        return std::nullopt;
    Row row = readRow(result, 0);
    m_ahead.startAfter(row, forward);
    for (int i = 1; i < result.rows(); ++i)
        m_ahead.add(readRow(result, i));
    return row;
}

void ServerStore::refresh()
{
    m_ahead.clear();
}

std::optional<Row> ServerStore::byId(std::int64_t id)
{
    return retried([&] { return fetchOne(selectSql() + " WHERE _id = $1", {std::to_string(id)}); });
}

std::optional<Row> ServerStore::byKey(const std::string& firstName)
{
    const FieldInfo& key = m_layout->fields[static_cast<size_t>(m_layout->keyField)];
    std::string wanted =
        Collation::truncated(Collation::normalized(firstName), static_cast<size_t>(key.size));
    return retried([&] {
        return fetchOne(selectSql() + " WHERE " + m_layout->keyColumn() + " = $1", {wanted});
    });
}

// One snapshot for the whole walk, read through a cursor a batch at a time: an export of a large
// table neither holds it all in memory nor sees it half changed.
void ServerStore::scan(const std::function<void(const Row&)>& visit)
{
    PgTransaction snapshot(*m_db, PgTransaction::Kind::Snapshot);
    m_db->execScript("DECLARE pelinta_scan NO SCROLL CURSOR FOR " + selectSql() + " ORDER BY " +
                     m_layout->keyColumn());
    const std::string fetch = "FETCH " + std::to_string(kScanBatch) + " FROM pelinta_scan";
    for (;;) {
        PgResult batch = m_db->exec(fetch);
        for (int i = 0; i < batch.rows(); ++i)
            visit(readRow(batch, i));
        if (batch.rows() < kScanBatch)
            break;
    }
    snapshot.commit();
}

void ServerStore::requireWritable() const
{
    if (m_readOnly)
        throw engineError(Status::ReadOnly, m_description);
}

// Record locks are session advisory locks rather than row locks (SELECT ... FOR UPDATE). A row
// lock lives only as long as a transaction, so an edit that stays open while someone types would
// keep a transaction open on the server for minutes: holding back vacuum, tripping idle
// transaction timeouts, and tying the post to that one transaction, so that a dropped connection
// could not be retried. An advisory lock belongs to the session instead: it outlives
// transactions, costs one round trip, shows in pg_locks, and the server drops it the moment the
// session ends: the program closes the table, exits, is killed, or its connection is cut. Like
// the file store's lock file, it binds only programs that ask for it; plain SQL is not held back.
//
// The lock's key is the table's object id in the high half and the record id in the low half,
// so two phone books in one database do not share locks while ids stay below 2^32.
std::string ServerStore::lockKey(std::int64_t id) const
{
    std::uint64_t key = (static_cast<std::uint64_t>(m_layout->oid) << 32) |
                        (static_cast<std::uint64_t>(id) & 0xFFFFFFFFu);
    return std::to_string(static_cast<std::int64_t>(key));
}

// The values are read after the lock is granted: whoever held it before has posted by then, so
// they are what the person editing sees (the data layer reads the record again after locking).
void ServerStore::lockRecord(std::int64_t id)
{
    requireWritable();
    // Advisory locks nest within a session; ours must not, or one unlock would leave it held.
    if (m_locked.contains(id))
        return;
    PgResult taken = m_db->exec("SELECT pg_try_advisory_lock($1::bigint)", {lockKey(id)});
    if (!taken.boolean(0, 0))
        throw engineError(Status::RecordLocked, m_description);
    HeldLock lock{m_db->generation(), std::nullopt};
    try {
        lock.seen = storedValues(id);
    } catch (...) {
        unlockOnServer(id);
        throw;
    }
    m_locked.emplace(id, std::move(lock));
}

std::optional<std::vector<std::string>> ServerStore::storedValues(std::int64_t id)
{
    std::optional<Row> row = fetchOne(selectSql() + " WHERE _id = $1", {std::to_string(id)});
    if (!row)
        return std::nullopt;
    return std::move(row->values);
}

// A connection made again after a loss is a new session, without the old one's locks (the old
// session was ended on reconnecting, see PgConnection::ensureConnected): a lock is taken again
// before anything is written under it. One that someone else took meanwhile refuses the write,
// as it would have refused the edit, and stays ours to retake at the next try: the record is
// never written while another holds it.
void ServerStore::holdLockNow(std::int64_t id, HeldLock& lock)
{
    m_db->ensureConnected();
    if (lock.generation == m_db->generation())
        return;
    PgResult taken = m_db->exec("SELECT pg_try_advisory_lock($1::bigint)", {lockKey(id)});
    if (!taken.boolean(0, 0))
        throw engineError(Status::RecordLocked, m_description);
    lock.generation = m_db->generation();
}

void ServerStore::unlockRecord(std::int64_t id) noexcept
{
    auto held = m_locked.find(id);
    if (held == m_locked.end())
        return;
    bool ownedNow = held->second.generation == m_db->generation();
    m_locked.erase(held);
    // A lock of a session that is gone went with it; on this one it may be another's.
    if (ownedNow)
        unlockOnServer(id);
}

void ServerStore::unlockOnServer(std::int64_t id) noexcept
{
    try {
        m_db->execInSession(m_db->generation(), "SELECT pg_advisory_unlock($1::bigint)",
                            {lockKey(id)});
    } catch (...) {
        // The connection is gone, and the lock with it.
    }
}

// The condition that the row still holds what was read when it was locked, compared as exact
// text (an empty field may be stored as NULL or as ''), for parameters from `firstParameter` on.
std::string ServerStore::unchangedSql(size_t firstParameter) const
{
    std::string sql;
    for (size_t i = 0; i < m_layout->columns.size(); ++i) {
        sql += " AND coalesce(" + m_layout->columns[i] + ", '') COLLATE \"C\" = $" +
               std::to_string(firstParameter + i);
    }
    return sql;
}

std::vector<std::optional<std::string>>
ServerStore::parameters(const std::vector<std::string>& values) const
{
    std::vector<std::optional<std::string>> params;
    for (size_t i = 0; i < values.size(); ++i) {
        if (m_layout->isStoredAsNull(values, i))
            params.push_back(std::nullopt);
        else
            params.push_back(values[i]);
    }
    return params;
}

Row ServerStore::insert(std::vector<std::string> values)
{
    requireWritable();
    m_ahead.clear();
    Row row;
    row.values = m_layout->prepared(std::move(values));
    std::string names, placeholders;
    for (size_t i = 0; i < m_layout->columns.size(); ++i) {
        names += (i ? ", " : "") + m_layout->columns[i];
        placeholders += (i ? ", $" : "$") + std::to_string(i + 1);
    }
    PgResult inserted = m_db->exec("INSERT INTO " + m_layout->table + " (" + names + ") VALUES (" +
                                       placeholders + ") RETURNING _id",
                                   parameters(row.values));
    row.id = inserted.int64(0, 0);
    row.key = row.values[static_cast<size_t>(m_layout->keyField)];
    return row;
}

Row ServerStore::update(std::int64_t id, std::vector<std::string> values)
{
    requireWritable();
    auto held = m_locked.find(id);
    if (held != m_locked.end())
        holdLockNow(id, held->second);
    m_ahead.clear();
    Row row;
    row.id = id;
    row.values = m_layout->prepared(std::move(values));
    std::string assignments;
    for (size_t i = 0; i < m_layout->columns.size(); ++i)
        assignments += (i ? ", " : "") + m_layout->columns[i] + " = $" + std::to_string(i + 1);
    std::vector<std::optional<std::string>> params = parameters(row.values);
    params.push_back(std::to_string(id));
    std::string sql = "UPDATE " + m_layout->table + " SET " + assignments + " WHERE _id = $" +
                      std::to_string(params.size());
    if (held != m_locked.end() && held->second.seen) {
        sql += unchangedSql(params.size() + 1);
        params.insert(params.end(), held->second.seen->begin(), held->second.seen->end());
    }
    PgResult updated = held != m_locked.end()
                           ? m_db->execInSession(held->second.generation, sql, params)
                           : m_db->exec(sql, params);
    if (updated.affected() == 0)
        explainMissedUpdate(id, row.values);
    row.key = row.values[static_cast<size_t>(m_layout->keyField)];
    if (held != m_locked.end())
        held->second.seen = row.values;
    return row;
}

// A locked record is removed only as it was when locked; one already gone is no error.
void ServerStore::remove(std::int64_t id)
{
    requireWritable();
    auto held = m_locked.find(id);
    if (held != m_locked.end())
        holdLockNow(id, held->second);
    m_ahead.clear();
    std::vector<std::optional<std::string>> params{std::to_string(id)};
    std::string sql = "DELETE FROM " + m_layout->table + " WHERE _id = $1";
    if (held != m_locked.end() && held->second.seen) {
        sql += unchangedSql(2);
        params.insert(params.end(), held->second.seen->begin(), held->second.seen->end());
    }
    PgResult removed = held != m_locked.end()
                           ? m_db->execInSession(held->second.generation, sql, params)
                           : m_db->exec(sql, params);
    if (removed.affected() == 0 && storedValues(id))
        throw engineError(Status::RecordChanged, m_description);
}

// An update that stored nothing: the record was removed, or changed since it was locked. A
// record that already holds exactly the new values needs no write: that is the case of a post
// whose answer was lost with the connection, sent again by the person.
void ServerStore::explainMissedUpdate(std::int64_t id, const std::vector<std::string>& values)
{
    std::optional<std::vector<std::string>> stored = storedValues(id);
    if (!stored)
        throw engineError(Status::RecordDeleted, m_description);
    if (*stored != values)
        throw engineError(Status::RecordChanged, m_description);
}

std::unique_ptr<BulkLoad> ServerStore::startBulkLoad()
{
    requireWritable();
    m_ahead.clear();
    return std::make_unique<ServerBulkLoad>(*this);
}

std::optional<Row> ServerStore::locate(int field, const std::string& text, LocateOptions options)
{
    return retried([&] { return locateOnce(field, text, options); });
}

std::optional<Row> ServerStore::locateOnce(int field, const std::string& text,
                                           LocateOptions options)
{
    if (field < 0 || field >= static_cast<int>(m_layout->fields.size()))
        return std::nullopt;
    bool indexed =
        field == m_layout->keyField || !m_layout->foldColumns[static_cast<size_t>(field)].empty();
    if (!options.caseInsensitive || !options.partialKey || !indexed)
        return locateByScan(field, text, options);
    std::string wanted = Collation::folded(Collation::normalized(text));
    if (wanted.empty())
        return first();
    if (field == m_layout->keyField)
        return firstWithKeyPrefix(wanted);
    return firstWithFoldedPrefix(field, wanted);
}

// First names whose fold begins with `folded` lie, in the table's order, in the regions of its
// dotted/dotless readings: each reading's region holds the names that begin with it at the
// primary level (case and accents aside), from the reading itself up to the reading followed by
// U+FFFF, which the collation weighs above every letter. The key's own index walks each region
// from its start; the first name that passes the engine's fold is the region's answer, and the
// first answer in the table's order is the search's.
std::optional<Row> ServerStore::firstWithKeyPrefix(const std::string& folded)
{
    constexpr size_t kMaxVariedLetters = 5;
    const Collation& collation = Collation::instance();
    std::optional<Row> best;
    std::string bestOrder;
    for (const std::string& reading : Collation::dotReadings(folded, kMaxVariedLetters)) {
        std::optional<Row> found = firstInKeyRegion(reading, folded);
        if (!found)
            continue;
        std::string order = collation.sortKey(found->key);
        if (!best || order < bestOrder) {
            best = std::move(found);
            bestOrder = std::move(order);
        }
    }
    return best;
}

std::optional<Row> ServerStore::firstInKeyRegion(const std::string& reading,
                                                 const std::string& folded)
{
    const std::string& key = m_layout->keyColumn();
    const std::string regionEnd = reading + "\xEF\xBF\xBF"; // U+FFFF
    std::string from = reading;
    bool started = false;
    for (;;) {
        int limit = searchBatch(!started);
        PgResult batch =
            m_db->exec(selectSql() + " WHERE " + key + (started ? " > $1" : " >= $1") + " AND " +
                           key + " < $2 ORDER BY " + key + " LIMIT " + std::to_string(limit),
                       {from, regionEnd});
        for (int i = 0; i < batch.rows(); ++i) {
            Row row = readRow(batch, i);
            if (beginsWith(row.key, folded))
                return row;
            from = row.key;
            started = true;
        }
        if (batch.rows() < limit)
            return std::nullopt;
    }
}

// The server's fold narrows the rows down through its index; the engine's own fold has the last
// word on each candidate, taken in key order until one matches.
std::optional<Row> ServerStore::firstWithFoldedPrefix(int field, const std::string& folded)
{
    const std::string& fold = m_layout->foldColumns[static_cast<size_t>(field)];
    const std::string& key = m_layout->keyColumn();
    const std::string range = " WHERE " + fold + " >= pelinta_fold($1) AND " + fold +
                              " < pelinta_fold($1) || chr(1114111)";
    std::optional<std::string> after;
    for (;;) {
        int limit = searchBatch(!after);
        const std::string order = " ORDER BY " + key + " LIMIT " + std::to_string(limit);
        PgResult batch = after ? m_db->exec(selectSql() + range + " AND " + key + " > $2" + order,
                                            {folded, *after})
                               : m_db->exec(selectSql() + range + order, {folded});
        for (int i = 0; i < batch.rows(); ++i) {
            Row row = readRow(batch, i);
            if (beginsWith(row.values[static_cast<size_t>(field)], folded))
                return row;
            after = row.key;
        }
        if (batch.rows() < limit)
            return std::nullopt;
    }
}

std::vector<Row> ServerStore::findByNumber(const std::string& number)
{
    return retried([&] {
        PgResult found = m_db->exec(selectSql() + " WHERE " + m_layout->numberCondition() +
                                        " ORDER BY " + m_layout->keyColumn() + ", _id",
                                    {phoneNumberKey(Collation::normalized(number))});
        std::vector<Row> rows;
        for (int i = 0; i < found.rows(); ++i)
            rows.push_back(readRow(found, i));
        return rows;
    });
}

std::unique_ptr<SyncLedger> ServerStore::syncLedger()
{
    requireWritable();
    m_ahead.clear();
    return std::make_unique<ServerSyncLedger>(*m_db, m_tableName, *m_layout);
}

std::vector<std::string> ServerStore::check()
{
    std::vector<std::string> problems;
    for (std::string_view name : kPhoneBookFields) {
        if (fieldIndex(name) < 0)
            problems.push_back("field " + std::string(name) + " is missing");
    }
    PgResult unnormalized = m_db->exec("SELECT count(*) FROM " + m_layout->table + " WHERE NOT (" +
                                       m_layout->keyColumn() + " IS NFC NORMALIZED)");
    if (std::int64_t count = unnormalized.int64(0, 0); count > 0)
        problems.push_back(unnormalized.text(0, 0) + (count == 1 ? " first name is not in NFC"
                                                                 : " first names are not in NFC"));
    return problems;
}

} // namespace engine
