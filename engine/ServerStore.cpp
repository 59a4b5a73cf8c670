#include "ServerStore.h"

#include "Collation.h"
#include "EngineError.h"
#include "PasswordList.h"
#include "PgConnection.h"
#include "PgTransaction.h"
#include "ServerBulkLoad.h"
#include "ServerSchema.h"

namespace engine {
namespace {

constexpr int kReadAhead = 16;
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
        m_db->exec("SELECT pg_advisory_unlock_all()");
    } catch (...) {
        // The connection is gone, and the locks with it.
    }
}

// libpq's own means come first (a password in the string, PGPASSWORD, the password file), then
// the passwords typed during this run, in the order they were added.
std::unique_ptr<PgConnection> ServerStore::connect(const std::string& conninfo,
                                                   const PasswordList* passwords)
{
    try {
        return std::make_unique<PgConnection>(conninfo);
    } catch (const EngineError& error) {
        if (error.status() != Status::PasswordRequired || !passwords)
            throw;
        for (const std::string& password : passwords->all()) {
            try {
                return std::make_unique<PgConnection>(conninfo, password);
            } catch (const EngineError& refused) {
                if (refused.status() != Status::PasswordRequired)
                    throw;
            }
        }
        throw;
    }
}

std::unique_ptr<ServerStore> ServerStore::open(const std::string& conninfo, const std::string& name,
                                               OpenOptions options, const PasswordList* passwords)
{
    Collation::instance();
    std::unique_ptr<PgConnection> db = connect(conninfo, passwords);
    std::string description = "table " + name + ", " + db->whereabouts();
    db->setSubject(description);
    std::unique_ptr<ServerStore> store(new ServerStore(std::move(db), std::move(description)));
    store->m_layout = std::make_unique<ServerLayout>(ServerSchema::read(*store->m_db, name));
    store->m_readOnly = options.readOnly || !store->m_layout->writable;
    return store;
}

void ServerStore::create(const std::string& conninfo, const std::string& name,
                         const std::vector<FieldInfo>& fields, const PasswordList* passwords)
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
    return fetchOne(selectSql() + " ORDER BY " + m_layout->keyColumn() + " LIMIT 1", {});
}

std::optional<Row> ServerStore::last()
{
    return fetchOne(selectSql() + " ORDER BY " + m_layout->keyColumn() + " DESC LIMIT 1", {});
}

std::optional<Row> ServerStore::next(const Row& from)
{
    return step(from, true);
}

std::optional<Row> ServerStore::prior(const Row& from)
{
    return step(from, false);
}

// A round trip to the server costs more than reading a row: a step reads a few rows ahead in its
// direction and answers the following steps from them. Others' changes show at the latest when
// those run out, or at once after refresh(). The key is unique, so it alone gives the place.
std::optional<Row> ServerStore::step(const Row& from, bool forward)
{
    if (m_aheadForward == forward && m_aheadFromId == from.id && !m_ahead.empty()) {
        Row row = std::move(m_ahead.front());
        m_ahead.pop_front();
        m_aheadFromId = row.id;
        return row;
    }
    m_ahead.clear();
    const std::string& key = m_layout->keyColumn();
    PgResult result =
        m_db->exec(selectSql() + " WHERE " + key + (forward ? " > $1" : " < $1") + " ORDER BY " +
                       key + (forward ? "" : " DESC") + " LIMIT " + std::to_string(kReadAhead),
                   {from.key});
    if (result.rows() == 0)
        return std::nullopt;
    for (int i = 1; i < result.rows(); ++i)
        m_ahead.push_back(readRow(result, i));
    m_aheadForward = forward;
    Row row = readRow(result, 0);
    m_aheadFromId = row.id;
    return row;
}

void ServerStore::refresh()
{
    m_ahead.clear();
}

std::optional<Row> ServerStore::byId(std::int64_t id)
{
    return fetchOne(selectSql() + " WHERE _id = $1", {std::to_string(id)});
}

std::optional<Row> ServerStore::byKey(const std::string& firstName)
{
    const FieldInfo& key = m_layout->fields[static_cast<size_t>(m_layout->keyField)];
    std::string wanted =
        Collation::truncated(Collation::normalized(firstName), static_cast<size_t>(key.size));
    return fetchOne(selectSql() + " WHERE " + m_layout->keyColumn() + " = $1", {wanted});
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

void ServerStore::lockRecord(std::int64_t id)
{
    requireWritable();
    // Advisory locks nest within a session; ours must not, or one unlock would leave it held.
    if (m_locked.contains(id))
        return;
    keepLocks();
    PgResult taken = m_db->exec("SELECT pg_try_advisory_lock($1::bigint)", {lockKey(id)});
    if (!taken.boolean(0, 0))
        throw engineError(Status::RecordLocked, m_description);
    m_locked.insert(id);
}

// A connection made again after a loss is a new session, without the old one's locks: they are
// taken again before anything is written under them. One that someone else took meanwhile
// refuses the write, as it would have refused the edit.
void ServerStore::keepLocks()
{
    m_db->ensureConnected();
    if (m_db->generation() == m_lockGeneration)
        return;
    m_lockGeneration = m_db->generation();
    for (auto it = m_locked.begin(); it != m_locked.end();) {
        PgResult taken = m_db->exec("SELECT pg_try_advisory_lock($1::bigint)", {lockKey(*it)});
        if (taken.boolean(0, 0)) {
            ++it;
            continue;
        }
        it = m_locked.erase(it);
        throw engineError(Status::RecordLocked, m_description);
    }
}

void ServerStore::unlockRecord(std::int64_t id) noexcept
{
    if (m_locked.erase(id) == 0)
        return;
    try {
        m_db->exec("SELECT pg_advisory_unlock($1::bigint)", {lockKey(id)});
    } catch (...) {
        // The connection is gone, and the lock with it.
    }
}

// Empty fields are stored as NULL, as a field never written is; the key stays text so that the
// unique index admits one empty first name at most.
std::vector<std::optional<std::string>>
ServerStore::parameters(const std::vector<std::string>& values) const
{
    std::vector<std::optional<std::string>> params;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].empty() && static_cast<int>(i) != m_layout->keyField)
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
    keepLocks();
    m_ahead.clear();
    Row row;
    row.id = id;
    row.values = m_layout->prepared(std::move(values));
    std::string assignments;
    for (size_t i = 0; i < m_layout->columns.size(); ++i)
        assignments += (i ? ", " : "") + m_layout->columns[i] + " = $" + std::to_string(i + 1);
    std::vector<std::optional<std::string>> params = parameters(row.values);
    params.push_back(std::to_string(id));
    PgResult updated = m_db->exec("UPDATE " + m_layout->table + " SET " + assignments +
                                      " WHERE _id = $" + std::to_string(params.size()),
                                  params);
    if (updated.affected() == 0)
        throw engineError(Status::RecordDeleted, m_description);
    row.key = row.values[static_cast<size_t>(m_layout->keyField)];
    return row;
}

void ServerStore::remove(std::int64_t id)
{
    requireWritable();
    keepLocks();
    m_ahead.clear();
    m_db->exec("DELETE FROM " + m_layout->table + " WHERE _id = $1", {std::to_string(id)});
}

std::unique_ptr<BulkLoad> ServerStore::startBulkLoad()
{
    requireWritable();
    m_ahead.clear();
    return std::make_unique<ServerBulkLoad>(*this);
}

std::optional<Row> ServerStore::locate(int field, const std::string& text, LocateOptions options)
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

std::vector<std::string> ServerStore::check()
{
    std::vector<std::string> problems;
    for (const char* name : {"AD", "SOYAD", "TELEFON1", "TELEFON2"}) {
        if (fieldIndex(name) < 0)
            problems.push_back(std::string("field ") + name + " is missing");
    }
    PgResult unnormalized = m_db->exec("SELECT count(*) FROM " + m_layout->table + " WHERE NOT (" +
                                       m_layout->keyColumn() + " IS NFC NORMALIZED)");
    if (unnormalized.int64(0, 0) > 0)
        problems.push_back(unnormalized.text(0, 0) + " first names are not in NFC");
    return problems;
}

} // namespace engine
