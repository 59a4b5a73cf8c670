#include "TableFile.h"

#include "Collation.h"
#include "EngineError.h"
#include "KeyUpkeep.h"
#include "PhoneNumberKey.h"
#include "RecordLockFile.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "TableBulkLoad.h"
#include "TableSchema.h"
#include "TableSearch.h"
#include "TableSyncLedger.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

std::string tableNameFor(const std::string& fileName)
{
    return fs::path(fileName).stem().string();
}

void checkTableFileCanBeOpened(const fs::path& directory, const fs::path& file)
{
    std::error_code error;
    // The directory is tested first because stat() gives ENOENT for a missing directory as well,
    // which would then be reported as a missing table.
    if (!fs::is_directory(directory, error))
        throw engineError(Status::DirectoryMissing, directory.string());
    struct stat info;
    if (::stat(file.c_str(), &info) != 0) {
        // Saved at once: building the strings for the error can change errno.
        int cause = errno;
        if (cause == ENOENT)
            throw engineError(Status::TableMissing, file.string());
        throw engineError(Status::AccessDenied, file.string(), cause);
    }
    if (!S_ISREG(info.st_mode))
        throw engineError(Status::NotATable, file.string());
    if (::access(file.c_str(), R_OK) != 0) {
        int cause = errno;
        throw engineError(Status::AccessDenied, file.string(), cause);
    }
}

// The directory counts as well: SQLite creates its rollback journal beside the database file, so a
// writable file in a read-only directory still cannot be changed.
bool canWrite(const fs::path& directory, const fs::path& file)
{
    return ::access(file.c_str(), W_OK) == 0 && ::access(directory.c_str(), W_OK) == 0;
}

// The first of two optional rows in key order (forward), or the last (backward).
std::optional<Row> nearer(std::optional<Row> a, std::optional<Row> b, bool forward)
{
    if (!a)
        return b;
    if (!b)
        return a;
    // On a tie a wins in both directions. With key B for a and key A for b, forward picks b and
    // backward picks a.
    bool aFirst = forward ? !keyLess(*b, *a) : !keyLess(*a, *b);
    return aFirst ? a : b;
}

// "1 row has", "2 rows have": the start of a problem that counts rows.
std::string rowsText(std::int64_t rows)
{
    return std::to_string(rows) + (rows == 1 ? " row has" : " rows have");
}

} // namespace

TableFile::TableFile(fs::path path, std::string tableName, bool readOnly)
    : m_path(std::move(path)), m_tableName(std::move(tableName)), m_readOnly(readOnly)
{
}

TableFile::~TableFile() = default;

std::unique_ptr<TableFile> TableFile::open(const fs::path& directory, const std::string& fileName,
                                           OpenOptions options)
{
    Collation::instance();
    fs::path file = directory / fileName;
    checkTableFileCanBeOpened(directory, file);
    bool readOnly = options.readOnly || !canWrite(directory, file);

    std::unique_ptr<TableFile> table(new TableFile(file, tableNameFor(fileName), readOnly));
    table->m_db = std::make_unique<SqliteConnection>(
        file, readOnly ? SqliteConnection::Mode::ReadOnly : SqliteConnection::Mode::ReadWrite);
    // A read-write open falls back to read-only when the system refuses writing, so the connection
    // has the last word over canWrite().
    if (!readOnly && sqlite3_db_readonly(table->m_db->handle(), "main") == 1)
        table->m_readOnly = true;
    table->configureConnection(options.exclusive);
    table->m_layout =
        std::make_unique<TableLayout>(TableSchema::read(*table->m_db, table->m_tableName, file));
    if (!table->m_readOnly) {
        table->m_locks =
            std::make_unique<RecordLockFile>(file.parent_path() / (table->m_tableName + ".lck"));
    }
    // Has to come before prepareStatements(): those statements name _key, _stamp and the fold
    // columns, and SQLite refuses to compile a statement with a column that the table lacks.
    table->bringUpToDate();
    table->prepareStatements();
    return table;
}

void TableFile::create(const fs::path& directory, const std::string& fileName,
                       const std::vector<FieldInfo>& fields)
{
    Collation& collation = Collation::instance();
    std::error_code error;
    if (!fs::is_directory(directory, error))
        throw engineError(Status::DirectoryMissing, directory.string());
    fs::path file = directory / fileName;
    // O_EXCL makes the test for an existing file and the creation one step, so of two processes
    // creating the same table one gets EEXIST. That failure throws before the try block, so the
    // cleanup there removes only a file made here.
    int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        int cause = errno;
        Status status = cause == EEXIST ? Status::TableExists : Status::AccessDenied;
        throw engineError(status, file.string(), cause);
    }
    ::close(fd);
    try {
        SqliteConnection db(file, SqliteConnection::Mode::ReadWrite);
        db.execute("PRAGMA journal_mode=DELETE; PRAGMA synchronous=EXTRA;");
        SqliteTransaction transaction(db, SqliteTransaction::Kind::Write);
        TableSchema::create(db, tableNameFor(fileName), fields, collation.version());
        transaction.commit();
    } catch (...) {
        // Unwinding has already closed the connection. This form of remove reports through error
        // instead of throwing, so the first exception is the one that goes on.
        fs::remove(file, error);
        throw;
    }
}

void TableFile::configureConnection(bool exclusive)
{
    sqlite3* db = m_db->handle();
    m_db->check(sqlite3_busy_timeout(db, 5000), "busy timeout");
    // The file may come from anywhere: no schema-level surprises, no writes to sqlite_master.
    m_db->check(sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr), "defensive");
    m_db->check(sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr), "schema");
    // EXTRA is FULL plus a sync of the directory once the journal is removed: that removal is
    // the commit, and without the sync a power cut can bring the journal back and undo a write
    // that had returned.
    m_db->execute("PRAGMA synchronous=EXTRA; PRAGMA cell_size_check=ON;");
    // Every write inside a longer transaction (an import, a sync) is a savepoint of its own, and
    // SQLite keeps each savepoint's page copies in a temporary file on the disk unless told to
    // keep them in memory: a sync writing 10,000 entries wrote 245,000 pages to /var/tmp.
    m_db->execute("PRAGMA temp_store=MEMORY");
    if (!m_readOnly)
        m_db->execute("PRAGMA journal_mode=DELETE");
    if (exclusive)
        m_db->execute("PRAGMA locking_mode=EXCLUSIVE");
}

// A writable opening brings an older format up to date and makes keys again when the collator
// changed; every opening then deals with the rows that other programs left without keys.
void TableFile::bringUpToDate()
{
    m_upkeep = std::make_unique<KeyUpkeep>(*m_db, *m_layout, !m_readOnly);
    const std::string version = Collation::instance().version();
    bool upgrade = m_layout->format != TableSchema::kFormat;
    bool newCollator = TableSchema::metaValue(*m_db, "collator") != version;
    bool missingNumberKeys = !m_layout->hasNumberKeys();
    if (m_readOnly || (!upgrade && !newCollator && !missingNumberKeys)) {
        m_upkeep->reconcile();
        return;
    }
    // One transaction: a file that turns out to be damaged half-way stays as it was.
    SqliteTransaction transaction(*m_db, SqliteTransaction::Kind::Write);
    TableSchema::upgrade(*m_db, *m_layout);
    if (!m_layout->hasNumberKeys())
        TableSchema::addNumberKeys(*m_db, *m_layout);
    if (newCollator) {
        m_upkeep->rebuildAll();
        TableSchema::setMetaValue(*m_db, "collator", version);
    }
    m_upkeep->reconcile();
    transaction.commit();
}

void TableFile::prepareStatements()
{
    const std::string table = m_layout->quotedTable();
    const std::string select = "SELECT " + m_layout->selectColumns() + " FROM " + table;
    const std::string ascending = " ORDER BY _key, _id";
    const std::string descending = " ORDER BY _key DESC, _id DESC";
    const std::string keyed = " WHERE _key IS NOT NULL";
    const std::string readAhead = " LIMIT " + std::to_string(ReadAhead::kRows);

    m_first = std::make_unique<SqliteStatement>(*m_db, select + keyed + ascending + " LIMIT 1");
    m_last = std::make_unique<SqliteStatement>(*m_db, select + keyed + descending + " LIMIT 1");
    m_next = std::make_unique<SqliteStatement>(*m_db, select + " WHERE (_key, _id) > (?1, ?2)" +
                                                          ascending + readAhead);
    m_prior = std::make_unique<SqliteStatement>(*m_db, select + " WHERE (_key, _id) < (?1, ?2)" +
                                                           descending + readAhead);
    m_byId = std::make_unique<SqliteStatement>(*m_db, select + " WHERE _id = ?1");
    if (m_layout->keyField >= 0) {
        m_byKey = std::make_unique<SqliteStatement>(
            *m_db,
            select + " WHERE " +
                sqlIdentifier(m_layout->fields[static_cast<size_t>(m_layout->keyField)].name) +
                " = ?1");
    }
    m_inOrder = std::make_unique<SqliteStatement>(*m_db, select + keyed + ascending);
    m_search = std::make_unique<TableSearch>(*m_db, *m_layout);
    if (m_readOnly)
        return;

    std::string names, placeholders, assignments;
    int n = 0;
    auto add = [&](const std::string& column) {
        std::string placeholder = "?" + std::to_string(++n);
        names += (names.empty() ? "" : ", ") + column;
        placeholders += (placeholders.empty() ? "" : ", ") + placeholder;
        assignments += (assignments.empty() ? "" : ", ") + column + " = " + placeholder;
    };
    for (const FieldInfo& field : m_layout->fields)
        add(sqlIdentifier(field.name));
    add("_key");
    for (int field : m_layout->foldedFields)
        add(sqlIdentifier(m_layout->foldColumn(field)));
    for (int field : m_layout->numberKeyedFields)
        add(sqlIdentifier(m_layout->numberColumn(field)));
    m_boundColumns = n;
    // The engine's rows carry a non-zero stamp: the triggers leave them alone.
    m_insert =
        std::make_unique<SqliteStatement>(*m_db, "INSERT INTO " + table + " (" + names +
                                                     ", _stamp) VALUES (" + placeholders + ", 1)");
    m_update = std::make_unique<SqliteStatement>(*m_db, "UPDATE " + table + " SET " + assignments +
                                                            ", _stamp = _stamp + 1 WHERE _id = ?" +
                                                            std::to_string(n + 1));
    m_delete = std::make_unique<SqliteStatement>(*m_db, "DELETE FROM " + table + " WHERE _id = ?1");
}

const std::vector<FieldInfo>& TableFile::fields() const
{
    return m_layout->fields;
}

const std::vector<IndexInfo>& TableFile::indexes() const
{
    return m_layout->indexes;
}

// Parameters must be bound before the call. Scope resets the statement and clears them on return
// or throw, after readRow() has built the row.
std::optional<Row> TableFile::fetchOne(SqliteStatement& statement)
{
    SqliteStatement::Scope scope(statement);
    if (!statement.step())
        return std::nullopt;
    return m_layout->readRow(statement);
}

std::optional<Row> TableFile::jumpInFile(bool toFirst)
{
    return fetchOne(toFirst ? *m_first : *m_last);
}

std::optional<Row> TableFile::first()
{
    // Relies on the held rows being in key order, as last(), scan() and locate() do too: front()
    // is then the smallest and back() the largest.
    const std::vector<Row>& held = m_upkeep->heldRows();
    return nearer(jumpInFile(true), held.empty() ? std::nullopt : std::optional(held.front()),
                  true);
}

std::optional<Row> TableFile::last()
{
    const std::vector<Row>& held = m_upkeep->heldRows();
    return nearer(jumpInFile(false), held.empty() ? std::nullopt : std::optional(held.back()),
                  false);
}

std::optional<Row> TableFile::next(const Row& from)
{
    return step(from, true);
}

std::optional<Row> TableFile::prior(const Row& from)
{
    return step(from, false);
}

// The following row in the file, or a row held in memory when that one comes first.
std::optional<Row> TableFile::step(const Row& from, bool forward)
{
    std::optional<Row> inFile = stepInFile(from, forward);
    std::optional<Row> held = m_upkeep->heldAfter(from, forward);
    // nearer() has a value here because held has one. Returning the held row passes over inFile,
    // which must come up again: from A, with C held and D in the file, this step gives C, and the
    // next one queries from C and gives D.
    if (held && nearer(inFile, held, forward)->id == held->id) {
        dropReadAhead();
        return held;
    }
    return inFile;
}

// Each statement is a read transaction of its own, and taking one (locks, hot-journal check,
// header read) costs more than reading a row: a step reads ahead (see ReadAhead).
std::optional<Row> TableFile::stepInFile(const Row& from, bool forward)
{
    if (std::optional<Row> ahead = m_ahead.take(from, forward))
        return ahead;
    dropReadAhead();
    SqliteStatement& statement = forward ? *m_next : *m_prior;
    SqliteStatement::Scope scope(statement);
    // Bound as a blob because bindValues() stores the key as one. SQLite sorts text before blobs,
    // so with a text value here each stored key would count as later.
    statement.bindBlob(1, from.key).bindInt64(2, from.id);
    if (!statement.step())
        return std::nullopt;
    Row row = m_layout->readRow(statement);
    m_ahead.startAfter(row, forward);
    while (statement.step())
        m_ahead.add(m_layout->readRow(statement));
    return row;
}

void TableFile::dropReadAhead()
{
    m_ahead.clear();
}

void TableFile::refresh()
{
    dropReadAhead();
    m_upkeep->reconcile();
}

std::optional<Row> TableFile::byId(std::int64_t id)
{
    m_byId->bindInt64(1, id);
    return fetchOne(*m_byId);
}

std::optional<Row> TableFile::byKey(const std::string& firstName)
{
    if (!m_byKey)
        return std::nullopt;
    const FieldInfo& key = m_layout->fields[static_cast<size_t>(m_layout->keyField)];
    // Cut to the field size as in TableBulkLoad::idOf(), so a name too long for the field is
    // looked up in its shortened form.
    m_byKey->bindText(
        1, Collation::truncated(Collation::normalized(firstName), static_cast<size_t>(key.size)));
    return fetchOne(*m_byKey);
}

// One statement, one snapshot; the rows held in memory are merged in at their places. Walking the
// order index visits the table's pages at random: a larger page cache for the walk keeps each
// page read once instead of once per row on it.
void TableFile::scan(const std::function<void(const Row&)>& visit)
{
    // A negative cache_size counts KiB, so this is 64 MiB. CacheBack sets 2,000 KiB again even
    // when visit throws; declared before scope, it runs after the statement has been reset.
    m_db->execute("PRAGMA cache_size = -65536");
    struct CacheBack {
        SqliteConnection& db;
        ~CacheBack() { db.setCacheSizeQuietly(-2000); }
    } cacheBack{*m_db};
    const std::vector<Row>& held = m_upkeep->heldRows();
    auto nextHeld = held.begin();
    SqliteStatement::Scope scope(*m_inOrder);
    // Merges two ordered lists: held rows A, C, E and file rows B, D are visited as A, B, C, D, E.
    // On a tie the file's row comes first, as in first() and step(). visit runs in the middle of
    // the walk, so it must not call scan() on the same table: both would share m_inOrder.
    while (m_inOrder->step()) {
        Row row = m_layout->readRow(*m_inOrder);
        for (; nextHeld != held.end() && keyLess(*nextHeld, row); ++nextHeld)
            visit(*nextHeld);
        visit(row);
    }
    for (; nextHeld != held.end(); ++nextHeld)
        visit(*nextHeld);
}

std::int64_t TableFile::count()
{
    return countRows("1");
}

std::int64_t TableFile::countRows(const std::string& condition)
{
    SqliteStatement query(*m_db, "SELECT count(*) FROM " + m_layout->quotedTable() + " WHERE " +
                                     condition);
    SqliteStatement::Scope scope(query);
    query.step();
    return query.int64At(0);
}

void TableFile::requireWritable() const
{
    if (m_readOnly)
        throw engineError(Status::ReadOnly, m_path.string());
}

void TableFile::lockRecord(std::int64_t id)
{
    // Also guards m_locks, which open() creates only for a writable table.
    requireWritable();
    m_locks->lock(id);
}

void TableFile::unlockRecord(std::int64_t id) noexcept
{
    if (m_locks)
        m_locks->unlock(id);
}

void TableFile::bindValues(SqliteStatement& statement, const std::vector<std::string>& values) const
{
    int index = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (m_layout->isStoredAsNull(values, i))
            statement.bindNull(++index);
        else
            statement.bindText(++index, values[i]);
    }
    statement.bindBlob(++index, m_layout->keyOf(values));
    for (int field : m_layout->foldedFields)
        statement.bindText(++index, Collation::folded(values[static_cast<size_t>(field)]));
    for (int field : m_layout->numberKeyedFields) {
        const auto number = static_cast<size_t>(field);
        if (m_layout->isStoredAsNull(values, number))
            statement.bindNull(++index);
        else
            statement.bindText(++index, phoneNumberKey(values[number]));
    }
}

void TableFile::write(SqliteStatement& statement)
{
    // Emptied before the statement runs, so that rows read earlier are not served after the write,
    // whether it succeeds or throws.
    dropReadAhead();
    statement.step();
}

Row TableFile::insert(std::vector<std::string> values)
{
    requireWritable();
    Row row;
    row.values = m_layout->prepared(std::move(values));
    SqliteStatement::Scope scope(*m_insert);
    bindValues(*m_insert, row.values);
    write(*m_insert);
    row.id = m_db->lastInsertRowId();
    row.key = m_layout->keyOf(row.values);
    return row;
}

Row TableFile::update(std::int64_t id, std::vector<std::string> values)
{
    requireWritable();
    Row row;
    row.id = id;
    row.values = m_layout->prepared(std::move(values));
    SqliteStatement::Scope scope(*m_update);
    bindValues(*m_update, row.values);
    m_update->bindInt64(m_boundColumns + 1, id);
    write(*m_update);
    if (m_db->changes() == 0)
        throw engineError(Status::RecordDeleted, m_path.string());
    m_upkeep->forget(id);
    row.key = m_layout->keyOf(row.values);
    return row;
}

void TableFile::remove(std::int64_t id)
{
    requireWritable();
    SqliteStatement::Scope scope(*m_delete);
    m_delete->bindInt64(1, id);
    // Unlike in update(), an id that no longer exists is not an error: the delete matches nothing
    // and the call returns normally.
    write(*m_delete);
    m_upkeep->forget(id);
}

std::unique_ptr<BulkLoad> TableFile::startBulkLoad()
{
    requireWritable();
    dropReadAhead();
    // The load keeps a reference to this table and begins its transaction in its constructor, so
    // it must be destroyed before the table is.
    return std::make_unique<TableBulkLoad>(*this);
}

std::optional<Row> TableFile::locate(int field, const std::string& text, LocateOptions options)
{
    if (!options.caseInsensitive || !options.partialKey || !m_search->canSearch(field))
        return locateByScan(field, text, options);
    std::string wanted = Collation::folded(Collation::normalized(text));
    if (wanted.empty())
        return first();
    std::optional<Row> found = m_search->firstWithPrefix(field, wanted);
    // Held rows come in key order, so the first match is the best one among them and the loop can
    // stop. A value shorter than wanted fails the comparison: "ann" matches "anna" but not "an".
    for (const Row& held : m_upkeep->heldRows()) {
        std::string value = Collation::folded(held.values[static_cast<size_t>(field)]);
        if (value.compare(0, wanted.size(), wanted) == 0)
            return nearer(found, held, true);
    }
    return found;
}

std::string TableFile::collatorVersion()
{
    // On a read-only file this can differ from the running collator, since bringUpToDate()
    // rebuilds no keys there; check() reports the difference.
    return TableSchema::metaValue(*m_db, "collator");
}

std::vector<Row> TableFile::findByNumber(const std::string& number)
{
    if (!m_byNumber) {
        m_byNumber = std::make_unique<SqliteStatement>(
            *m_db, "SELECT " + m_layout->selectColumns() + " FROM " + m_layout->quotedTable() +
                       " WHERE " + m_layout->numberCondition());
    }
    std::vector<Row> rows;
    SqliteStatement::Scope scope(*m_byNumber);
    m_byNumber->bindText(1, phoneNumberKey(Collation::normalized(number)));
    while (m_byNumber->step())
        rows.push_back(m_layout->readRow(*m_byNumber));
    // Rows that another program wrote may not have their order key stored yet; readRow made it.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.key, a.id) < std::tie(b.key, b.id);
    });
    return rows;
}

std::unique_ptr<SyncLedger> TableFile::syncLedger()
{
    requireWritable();
    dropReadAhead();
    return std::make_unique<TableSyncLedger>(*this);
}

std::map<std::int64_t, std::string> TableFile::syncedCardUids()
{
    std::map<std::int64_t, std::string> uids;
    SqliteStatement made(*m_db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = "
                                "'pelinta_sync_cards'");
    if (!made.step())
        return uids;
    SqliteStatement cards(*m_db, "SELECT entry, uid FROM pelinta_sync_cards");
    while (cards.step())
        uids.emplace(cards.int64At(0), cards.textAt(1));
    return uids;
}

std::vector<std::string> TableFile::check()
{
    std::vector<std::string> problems;
    SqliteStatement integrity(*m_db, "PRAGMA integrity_check");
    {
        SqliteStatement::Scope scope(integrity);
        while (integrity.step()) {
            std::string line = integrity.textAt(0);
            if (line != "ok")
                problems.push_back(line);
        }
    }
    for (std::string_view name : kPhoneBookFields) {
        if (fieldIndex(name) < 0)
            problems.push_back("field " + std::string(name) + " is missing");
    }
    if (std::int64_t stale = countRows("_key IS NULL"); stale > 0)
        problems.push_back(rowsText(stale) + " stale order keys");
    if (m_layout->hasNumberColumns()) {
        std::int64_t stale = countRows(m_layout->staleNumberKeysCondition());
        if (stale > 0)
            problems.push_back(rowsText(stale) + " stale telephone number keys");
    }
    std::string version = collatorVersion();
    if (version != Collation::instance().version())
        problems.push_back("keys were made by collator " + version + ", this engine has " +
                           Collation::instance().version());
    return problems;
}

} // namespace engine
