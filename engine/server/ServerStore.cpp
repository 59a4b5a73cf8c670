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

#include <algorithm>
#include <random>

namespace engine {
namespace {

// How long a record's lease lasts unless its holder renews it, and how often the holder does
// (see keepLocksAlive): a program that vanishes without a word frees its records within the
// lease, and a late renewal or two still keeps them.
constexpr int kLeaseSeconds = 30;
constexpr int kRenewalMilliseconds = 10'000;

const std::string kLeaseEnd = "now() + interval '" + std::to_string(kLeaseSeconds) + " seconds'";

// The session mark given as parameter `mark`, taken in the session that runs the statement, so
// that the lease names it only where that session holds it.
std::string sessionMarkSql(const std::string& mark)
{
    return "CASE WHEN pg_try_advisory_lock(" + std::to_string(PgConnection::kSessionMarkSpace) +
           ", " + mark + "::integer) THEN " + mark + "::integer END";
}

// True while some session of this database holds the session mark in `column`.
std::string markHeldSql(const std::string& column)
{
    return "EXISTS (SELECT 1 FROM pg_locks k WHERE k.locktype = 'advisory' AND k.granted "
           "AND k.objsubid = 2 AND k.classid = " +
           std::to_string(PgConnection::kSessionMarkSpace) + "::oid AND k.objid = " + column +
           "::oid AND k.database = (SELECT oid FROM pg_database WHERE datname = "
           "current_database()))";
}

std::string parameter(size_t number)
{
    return "$" + std::to_string(number);
}

std::string randomHolder()
{
    std::mt19937_64 generator{(static_cast<std::uint64_t>(std::random_device{}()) << 32) |
                              std::random_device{}()};
    return std::to_string(std::uniform_int_distribution<std::int64_t>(1, INT64_MAX)(generator));
}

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
    : m_db(std::move(db)), m_description(std::move(description)), m_holder(randomHolder())
{
}

// A program that closes the table frees its records at once, for the next one to edit them.
// Never a new connection just for this: a lease that is not given back runs out by itself.
ServerStore::~ServerStore()
{
    if (m_locked.empty() || m_db->isLost())
        return;
    try {
        m_db->exec("DELETE FROM " + m_layout->locks + " WHERE holder = $1", {m_holder});
    } catch (...) {
        // The leases run out.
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
    if (!store->m_readOnly) {
        ServerSchema::addMissingIndexes(*store->m_db, name, *store->m_layout);
        ServerSchema::addMissingLockTable(*store->m_db, name, *store->m_layout);
    }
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
    m_justLocked.reset();
    m_ahead.clear();
}

std::optional<Row> ServerStore::byId(std::int64_t id)
{
    if (m_justLocked && m_justLocked->id == id)
        return *std::exchange(m_justLocked, std::nullopt);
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

// A record lock is a lease: a row of the lock table naming its holder (a random number drawn for
// this store) and when it runs out, taken, renewed and given back in single statements. It lives
// in no session, so it holds whatever sits between the program and the server: a pooler that
// runs each statement on another server connection, a server that ends idle sessions, a
// reconnect. A row lock (SELECT ... FOR UPDATE) would instead keep a transaction open for as
// long as someone types.
//
// A program that ends without giving its leases back (killed, or its PC gone) holds them until
// they run out. Where its session is provably its own (see PgConnection::sessionMark), the lease
// also names a session advisory lock that this session holds: the server drops that the moment
// the session ends, and the lease is free from then on. Behind a pooler the lease names none,
// since the server connection that would hold it is shared and may outlive the program or end
// before it.
//
// Like the file store's lock file, a lease binds only programs that ask for it; plain SQL is not
// held back.
//
// Takes record $first's lease for holder $first+1, with the session mark $first+2 (or none): when
// no one holds it, it is ours already, its lease ran out, or its holder's session has ended.
std::string ServerStore::takeLeaseSql(size_t first) const
{
    return "INSERT INTO " + m_layout->locks +
           " AS l (record, holder, session_mark, expires) VALUES (" + parameter(first) +
           "::bigint, " + parameter(first + 1) + "::bigint, " +
           sessionMarkSql(parameter(first + 2)) + ", " + kLeaseEnd +
           ") ON CONFLICT (record) DO UPDATE SET holder = excluded.holder, "
           "session_mark = excluded.session_mark, expires = excluded.expires, "
           "held_by = excluded.held_by "
           "WHERE l.holder = excluded.holder OR l.expires < now() "
           "OR (l.session_mark IS NOT NULL AND NOT " +
           markHeldSql("l.session_mark") + ") RETURNING l.record";
}

// Made after connecting again, if need be: the mark must be the session's that runs the
// statement.
std::vector<std::optional<std::string>> ServerStore::leaseParameters(std::int64_t id)
{
    m_db->ensureConnected();
    const std::optional<int>& mark = m_db->sessionMark();
    return {std::to_string(id), m_holder,
            mark ? std::optional<std::string>(std::to_string(*mark)) : std::nullopt};
}

void ServerStore::requireLockTable() const
{
    if (!m_layout->locks.empty())
        return;
    constexpr auto code = static_cast<std::uint16_t>(Status::AccessDenied);
    throw EngineError(Status::AccessDenied,
                      {{code, 0, m_description},
                       {code, 0,
                        "The table has no lock table yet; its owner adds it by opening the table "
                        "once, writable."}});
}

// The record is read in the statement that takes its lease, in one round trip: whoever held the
// lease before posted before giving it back, so what is read is what the person editing sees. The
// data layer reads the record again after locking; that read is answered with this one.
void ServerStore::lockRecord(std::int64_t id)
{
    requireWritable();
    requireLockTable();
    if (m_locked.contains(id))
        return;
    std::string columns;
    for (const std::string& column : m_layout->columns)
        columns += "t." + column + ", ";
    PgResult taken = m_db->exec("WITH lease AS (" + takeLeaseSql(1) + ") SELECT " + columns +
                                    "t._id, (SELECT count(*) FROM lease) FROM (SELECT 1) AS one "
                                    "LEFT JOIN " +
                                    m_layout->table + " t ON t._id = $1::bigint",
                                leaseParameters(id));
    const int leased = static_cast<int>(m_layout->columns.size()) + 1;
    if (taken.int64(0, leased) == 0)
        throw engineError(Status::RecordLocked, m_description);
    m_renewed = std::chrono::steady_clock::now();
    m_justLocked.reset();
    std::optional<std::vector<std::string>> seen;
    if (!taken.isNull(0, leased - 1)) {
        m_justLocked = readRow(taken, 0);
        seen = m_justLocked->values;
    }
    m_locked.emplace(id, std::move(seen));
}

std::optional<std::vector<std::string>> ServerStore::storedValues(std::int64_t id)
{
    std::optional<Row> row = fetchOne(selectSql() + " WHERE _id = $1", {std::to_string(id)});
    if (!row)
        return std::nullopt;
    return std::move(row->values);
}

void ServerStore::unlockRecord(std::int64_t id) noexcept
{
    m_justLocked.reset();
    if (m_locked.erase(id) != 0)
        giveBackLease(id);
}

// Only our own lease is given back, never one that another took after ours ran out. Not on a
// connection known lost: the lease runs out by itself, and the person is not kept waiting for a
// server that may not answer.
void ServerStore::giveBackLease(std::int64_t id) noexcept
{
    if (m_db->isLost())
        return;
    try {
        m_db->exec("DELETE FROM " + m_layout->locks + " WHERE record = $1 AND holder = $2",
                   {std::to_string(id), m_holder});
    } catch (...) {
        // The lease runs out.
    }
}

// Often enough that a lease never runs out while its program lives, and, on a server that ends
// idle sessions, that the session carrying its mark never idles out.
std::chrono::milliseconds ServerStore::renewalInterval() const
{
    int interval = kRenewalMilliseconds;
    if (int idle = m_db->idleSessionTimeoutMs(); idle > 0)
        interval = std::min(interval, idle / 3);
    return std::chrono::milliseconds(interval);
}

void ServerStore::keepLocksAlive() noexcept
{
    if (m_locked.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_renewed < renewalInterval())
        return;
    m_renewed = now;
    try {
        std::vector<std::optional<std::string>> params = leaseParameters(0);
        m_db->exec("UPDATE " + m_layout->locks + " SET expires = " + kLeaseEnd +
                       ", session_mark = " + sessionMarkSql("$2") + " WHERE holder = $1",
                   {m_holder, params[2]});
    } catch (...) {
        // A lease lost meanwhile refuses the post, which says so.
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

// PostgreSQL's text holds no NUL, and libpq would end the value at the first one: a value that
// holds one is refused, naming the field and the entry, never stored cut.
void ServerStore::refuseNulCharacters(const std::vector<std::string>& values) const
{
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].find('\0') == std::string::npos)
            continue;
        std::string entry = values[static_cast<size_t>(m_layout->keyField)];
        for (size_t at = entry.find('\0'); at != std::string::npos; at = entry.find('\0', at))
            entry.replace(at, 1, "\\0");
        constexpr auto code = static_cast<std::uint16_t>(Status::ServerError);
        throw EngineError(Status::ServerError,
                          {{code, 0, m_description},
                           {code, 0,
                            m_layout->fields[i].name + " of the entry \"" + entry +
                                "\" holds a NUL character, which the server cannot store."}});
    }
}

std::vector<std::optional<std::string>>
ServerStore::parameters(const std::vector<std::string>& values) const
{
    refuseNulCharacters(values);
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
    m_justLocked.reset();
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

// The write of a locked record takes its lease again in the same statement, and writes only
// with it: a lease that another took meanwhile refuses the write, as it would have refused the
// edit, and one that merely ran out is ours again.
Row ServerStore::update(std::int64_t id, std::vector<std::string> values)
{
    m_justLocked.reset();
    requireWritable();
    auto held = m_locked.find(id);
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
    if (held == m_locked.end()) {
        if (m_db->exec(sql, params).affected() == 0)
            explainMissedUpdate(id, row.values);
    } else {
        if (!writeUnderLease(id, sql, params, held->second))
            explainMissedUpdate(id, row.values);
        held->second = row.values;
    }
    row.key = row.values[static_cast<size_t>(m_layout->keyField)];
    return row;
}

// The post of an edit in one round trip, while the lease is still ours: the lease row is removed
// and the record written in one statement, each only if the record still holds what was read
// when it was locked. Anything else (the lease lost or gone, the record changed) takes the way of
// update() and unlockRecord(), which tells which.
Row ServerStore::updateAndUnlock(std::int64_t id, std::vector<std::string> values)
{
    requireWritable();
    auto held = m_locked.find(id);
    if (held == m_locked.end() || !held->second)
        return Store::updateAndUnlock(id, std::move(values));
    m_justLocked.reset();
    m_ahead.clear();
    Row row;
    row.id = id;
    row.values = m_layout->prepared(std::move(values));
    row.key = row.values[static_cast<size_t>(m_layout->keyField)];
    std::vector<std::optional<std::string>> params = parameters(row.values);
    std::string assignments;
    for (size_t i = 0; i < m_layout->columns.size(); ++i)
        assignments += (i ? ", " : "") + m_layout->columns[i] + " = $" + std::to_string(i + 1);
    params.push_back(std::to_string(id));
    const std::string record = parameter(params.size());
    params.push_back(m_holder);
    const std::string holder = parameter(params.size());
    const std::string unchanged = unchangedSql(params.size() + 1);
    params.insert(params.end(), held->second->begin(), held->second->end());
    PgResult result = m_db->exec(
        "WITH released AS (DELETE FROM " + m_layout->locks + " WHERE record = " + record +
            "::bigint AND holder = " + holder + "::bigint AND EXISTS (SELECT 1 FROM " +
            m_layout->table + " WHERE _id = " + record + "::bigint" + unchanged +
            ") RETURNING 1), written AS (UPDATE " + m_layout->table + " SET " + assignments +
            " WHERE _id = " + record + "::bigint AND EXISTS (SELECT 1 FROM released)" + unchanged +
            " RETURNING 1) SELECT (SELECT count(*) FROM released), (SELECT count(*) FROM written)",
        params);
    if (result.int64(0, 0) == 0)
        return Store::updateAndUnlock(id, std::move(row.values));
    if (result.int64(0, 1) == 0) {
        // Written by someone else between the two: the lease is gone, the edit stays locked here,
        // so that the next try takes the lease again.
        explainMissedUpdate(id, row.values);
    }
    m_locked.erase(id);
    return row;
}

// Runs `write` (an UPDATE or DELETE of record `id`, with its parameters) together with taking
// the record's lease, and only if the record still holds `seen`. Throws RecordLocked when the
// lease is another's; false when the write touched nothing.
bool ServerStore::writeUnderLease(std::int64_t id, std::string write,
                                  std::vector<std::optional<std::string>> params,
                                  const std::optional<std::vector<std::string>>& seen)
{
    std::vector<std::optional<std::string>> lease = leaseParameters(id);
    const size_t leaseFirst = params.size() + 1;
    params.insert(params.end(), lease.begin(), lease.end());
    write += " AND EXISTS (SELECT 1 FROM lease)";
    if (seen) {
        write += unchangedSql(params.size() + 1);
        params.insert(params.end(), seen->begin(), seen->end());
    }
    PgResult result =
        m_db->exec("WITH lease AS (" + takeLeaseSql(leaseFirst) + "), written AS (" + write +
                       " RETURNING 1) SELECT (SELECT count(*) FROM lease), "
                       "(SELECT count(*) FROM written)",
                   params);
    m_renewed = std::chrono::steady_clock::now();
    if (result.int64(0, 0) == 0)
        throw engineError(Status::RecordLocked, m_description);
    return result.int64(0, 1) > 0;
}

// A locked record is removed only as it was when locked; one already gone is no error.
void ServerStore::remove(std::int64_t id)
{
    m_justLocked.reset();
    requireWritable();
    auto held = m_locked.find(id);
    m_ahead.clear();
    const std::string sql = "DELETE FROM " + m_layout->table + " WHERE _id = $1";
    bool removed = held != m_locked.end()
                       ? writeUnderLease(id, sql, {std::to_string(id)}, held->second)
                       : m_db->exec(sql, {std::to_string(id)}).affected() > 0;
    if (!removed && storedValues(id))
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
    m_justLocked.reset();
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
    const std::vector<std::string> readings = Collation::dotReadings(folded, kMaxVariedLetters);
    std::vector<std::optional<Row>> firsts = firstOfEachKeyRegion(readings);
    for (size_t i = 0; i < readings.size(); ++i) {
        std::optional<Row> found = std::move(firsts[i]);
        if (found && !beginsWith(found->key, folded))
            found = firstInKeyRegion(readings[i], folded, found->key);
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

std::string ServerStore::keyRegionEnd(const std::string& reading)
{
    return reading + "\xEF\xBF\xBF"; // U+FFFF
}

// The first row of every reading's region, all in one round trip: the engine's fold almost always
// takes it.
std::vector<std::optional<Row>>
ServerStore::firstOfEachKeyRegion(const std::vector<std::string>& readings)
{
    const std::string& key = m_layout->keyColumn();
    std::string columns;
    for (const std::string& column : m_layout->columns)
        columns += column + ", ";
    std::string sql;
    std::vector<std::optional<std::string>> params;
    for (size_t i = 0; i < readings.size(); ++i) {
        params.push_back(readings[i]);
        params.push_back(keyRegionEnd(readings[i]));
        sql += std::string(i ? " UNION ALL " : "") + "(SELECT " + columns + "_id, " +
               std::to_string(i) + " FROM " + m_layout->table + " WHERE " + key +
               " >= " + parameter(params.size() - 1) + " AND " + key + " < " +
               parameter(params.size()) + " ORDER BY " + key + " LIMIT 1)";
    }
    std::vector<std::optional<Row>> firsts(readings.size());
    PgResult found = m_db->exec(sql, params);
    const int region = static_cast<int>(m_layout->columns.size()) + 1;
    for (int i = 0; i < found.rows(); ++i)
        firsts[static_cast<size_t>(found.int64(i, region))] = readRow(found, i);
    return firsts;
}

// The first row of the reading's region after `after` whose fold begins with `folded`.
std::optional<Row> ServerStore::firstInKeyRegion(const std::string& reading,
                                                 const std::string& folded, std::string after)
{
    const std::string& key = m_layout->keyColumn();
    for (;;) {
        PgResult batch =
            m_db->exec(selectSql() + " WHERE " + key + " > $1 AND " + key + " < $2 ORDER BY " +
                           key + " LIMIT " + std::to_string(kSearchBatch),
                       {after, keyRegionEnd(reading)});
        for (int i = 0; i < batch.rows(); ++i) {
            Row row = readRow(batch, i);
            if (beginsWith(row.key, folded))
                return row;
            after = row.key;
        }
        if (batch.rows() < kSearchBatch)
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
    m_justLocked.reset();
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
