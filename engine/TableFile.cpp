/*
 * Keeps one phone book table in an SQLite file and reads it in Turkish order through sort keys
 * stored beside each row. open() reads the schema and indexes, recomputes keys that are stale or
 * made by another collator version, and prepares the statements later calls reuse. Writes store
 * the normalised values together with the _key and fold columns derived from them; triggers set
 * _key to NULL when another tool writes, which the next writable opening looks for. Stepping
 * answers from a short read-ahead queue that the engine's own writes empty, and locate() picks a
 * prefix index, a range index or a full walk.
 */
#include "TableFile.h"

#include "Collation.h"
#include "EngineError.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFoldPrefix = "_fold_";
// Written into pelinta_meta by create() and compared by readSchema(), which refuses a file holding
// anything else. Changing it makes existing files fail to open with NotATable.
constexpr const char* kFormatVersion = "1";
constexpr int kDefaultFieldSize = 100;
// Rows held in memory at once while keys are rebuilt; the whole rebuild is still one transaction.
constexpr int kRebuildBatch = 10000;
constexpr int kPrefixIndexes = 5;
constexpr int kReadAhead = 16;

// Identifiers cannot be bound as parameters, and these come from file names and from the schema of
// the file, so they are quoted into the SQL text. A quote inside is doubled: a"b becomes "a""b".
std::string sqlIdentifier(std::string_view identifier)
{
    std::string out = "\"";
    for (char c : identifier) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + '"';
}

// A leading underscore marks what belongs to the engine. readSchema() leaves such columns out of
// the fields, and readIndexes() keeps such indexes out of the list callers see.
bool isEngineColumn(std::string_view name)
{
    return !name.empty() && name.front() == '_';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The casts matter: std::tolower is undefined for negative values, which UTF-8 bytes above
    // 0x7F become where char is signed.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Reads the digits right after the first bracket: "VARCHAR(25)" gives 2, then 2 * 10 + 5 = 25.
// "TEXT", "VARCHAR()" and "VARCHAR(0)" all give kDefaultFieldSize. The cap at each digit keeps the
// next multiplication by ten within an int, however long the number is.
int sizeFromDeclaredType(const std::string& type)
{
    size_t open = type.find('(');
    if (open == std::string::npos)
        return kDefaultFieldSize;
    int size = 0;
    for (size_t i = open + 1; i < type.size() && std::isdigit(static_cast<unsigned char>(type[i]));
         ++i) {
        size = std::min(size * 10 + (type[i] - '0'), 1 << 20);
    }
    return size > 0 ? size : kDefaultFieldSize;
}

std::string tableNameFor(const std::string& fileName)
{
    return fs::path(fileName).stem().string();
}

// The smallest text greater than every text that begins with `prefix`: no UTF-8 byte is 0xF5
// or above.
std::string prefixUpperBound(const std::string& prefix)
{
    return prefix + "\xF5";
}

// Tells the causes apart before SQLite opens anything, so that a missing directory, a missing
// file, a file that is no regular file and a lack of read permission each reach the caller as
// their own status. errno is read straight after the call that set it.
void checkTableFileCanBeOpened(const fs::path& directory, const fs::path& file)
{
    std::error_code error;
    if (!fs::is_directory(directory, error))
        throw engineError(Status::DirectoryMissing, directory.string());
    struct stat info;
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT)
            throw engineError(Status::TableMissing, file.string());
        throw engineError(Status::AccessDenied, file.string(), errno);
    }
    if (!S_ISREG(info.st_mode))
        throw engineError(Status::NotATable, file.string());
    if (::access(file.c_str(), R_OK) != 0)
        throw engineError(Status::AccessDenied, file.string(), errno);
}

// The directory counts too: SQLite creates its rollback journal beside the table file, and the
// record lock file is placed there as well. With a writable file in a directory that is not,
// open() falls back to read-only.
bool canWrite(const fs::path& directory, const fs::path& file)
{
    return ::access(file.c_str(), W_OK) == 0 && ::access(directory.c_str(), W_OK) == 0;
}

// The fields must include kKeyField, because the UNIQUE constraint names it. NOT NULL is needed
// for that constraint to cover empty names, since SQLite lets a unique index hold many NULLs. _id,
// being an INTEGER PRIMARY KEY, is the rowid itself, which is why insert() can take it from
// lastInsertRowId(). The VARCHAR sizes are not enforced by SQLite; prepared() and rowFrom() apply
// them.
std::string createTableSql(const std::string& table, const std::vector<FieldInfo>& fields)
{
    std::string sql = "CREATE TABLE " + sqlIdentifier(table) + " (";
    for (const FieldInfo& field : fields) {
        sql += sqlIdentifier(field.name) + " VARCHAR(" + std::to_string(field.size) + ")";
        if (field.name == TableFile::kKeyField)
            sql += " NOT NULL DEFAULT ''";
        sql += ", ";
    }
    sql += "_id INTEGER PRIMARY KEY, _key BLOB";
    for (const FieldInfo& field : fields) {
        if (field.name == "AD" || field.name == "SOYAD")
            sql += ", " + sqlIdentifier(kFoldPrefix + field.name) + " TEXT";
    }
    sql +=
        ", _stamp INTEGER NOT NULL DEFAULT 0, UNIQUE(" + sqlIdentifier(TableFile::kKeyField) + "))";
    return sql;
}

// Case-ignoring searches for prefixes of 1 to kPrefixIndexes characters look up an index on the
// folded text's first N characters, ordered by key: the first entry under the prefix is the
// answer. The expressions use only SQLite's own functions, so other tools keep them up to date.
std::string prefixIndexName(const std::string& table, const std::string& field, int length)
{
    return "_" + table + "_" + field + "_p" + std::to_string(length);
}

// Used both to create an index and to query it. SQLite uses an expression index only when the
// query has the same expression, so the two must not drift apart; for AD and 2 it is
// substr("_fold_AD", 1, 2).
std::string prefixExpression(const std::string& field, int length)
{
    return "substr(" + sqlIdentifier(kFoldPrefix + field) + ", 1, " + std::to_string(length) + ")";
}

// For a table telefon this names the order index _telefon_order, the range index _telefon_fold_AD
// and the prefix indexes _telefon_AD_p1 to _telefon_AD_p5. prepareStatements() builds the same
// names to find them again, so a name changed here alone sends searches back to walking the table.
std::string createEngineObjectsSql(const std::string& table, const std::vector<FieldInfo>& fields)
{
    std::string sql = "CREATE INDEX " + sqlIdentifier("_" + table + "_order") + " ON " +
                      sqlIdentifier(table) + " (_key, _id);";
    std::string watched;
    for (const FieldInfo& field : fields) {
        if (field.name != "AD" && field.name != "SOYAD")
            continue;
        std::string column = kFoldPrefix + field.name;
        sql += "CREATE INDEX " + sqlIdentifier("_" + table + column) + " ON " +
               sqlIdentifier(table) + " (" + sqlIdentifier(column) + ", _key, _id);";
        // The trailing _key and _id are what make these fast: among entries with an equal prefix
        // the index is already in key order, so the first hit is the answer and nothing is sorted.
        for (int length = 1; length <= kPrefixIndexes; ++length) {
            sql += "CREATE INDEX " + sqlIdentifier(prefixIndexName(table, field.name, length)) +
                   " ON " + sqlIdentifier(table) + " (" + prefixExpression(field.name, length) +
                   ", _key, _id);";
        }
        watched += (watched.empty() ? "" : ", ") + sqlIdentifier(field.name);
    }
    // Another tool's update of a derived-from field leaves _stamp alone: mark the row's keys
    // stale so the next opening recomputes them.
    sql += "CREATE TRIGGER " + sqlIdentifier("_" + table + "_stale") + " AFTER UPDATE OF " +
           watched + " ON " + sqlIdentifier(table) +
           " WHEN NEW._stamp IS OLD._stamp BEGIN UPDATE " + sqlIdentifier(table) +
           " SET _key = NULL WHERE _id = NEW._id; END;";
    // The engine's inserts set _stamp to 1; a row another tool adds gets 0 and so fresh keys.
    sql += "CREATE TRIGGER " + sqlIdentifier("_" + table + "_added") + " AFTER INSERT ON " +
           sqlIdentifier(table) + " WHEN NEW._stamp IS 0 BEGIN UPDATE " + sqlIdentifier(table) +
           " SET _key = NULL WHERE _id = NEW._id; END;";
    sql += "CREATE TABLE pelinta_meta (name TEXT PRIMARY KEY, value TEXT);";
    return sql;
}

} // namespace

TableFile::TableFile(fs::path path, std::string tableName, bool readOnly)
    : m_path(std::move(path)), m_tableName(std::move(tableName)), m_readOnly(readOnly)
{
}

TableFile::~TableFile() = default;

// The order of the calls matters. readSchema() and readIndexes() collect the column list, fold
// fields and engine indexes; repairDerivedColumns() needs the first two, prepareStatements() all
// three. A read-only opening makes no lock file and repairs nothing, so rows with stale keys keep
// them and check() counts them.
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
    // SQLite may fall back to a read-only handle although read-write was asked for, so its own
    // answer is taken as well. This comes before the lock file and the repair, which both depend
    // on m_readOnly.
    if (!readOnly && sqlite3_db_readonly(table->m_db->handle(), "main") == 1)
        table->m_readOnly = true;
    table->configureConnection(options.exclusive);
    table->readSchema();
    table->readIndexes();
    if (!table->m_readOnly) {
        // The lock file stands beside the table under its name: telefon.db gets telefon.lck.
        table->m_locks =
            std::make_unique<RecordLockFile>(file.parent_path() / (table->m_tableName + ".lck"));
        table->repairDerivedColumns();
    }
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
    // O_EXCL makes the test for an existing file and its creation one step, so of two programs
    // creating the same table only one succeeds. The file starts out empty, which SQLite accepts
    // as a new database, and 0600 leaves it to its owner alone.
    int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Status status = errno == EEXIST ? Status::TableExists : Status::AccessDenied;
        throw engineError(status, file.string(), errno);
    }
    ::close(fd);
    // Reached only after this call itself made the file, so the handler that removes it cannot
    // delete a table that was there before.
    try {
        SqliteConnection db(file, SqliteConnection::Mode::ReadWrite);
        db.execute("PRAGMA journal_mode=DELETE; PRAGMA synchronous=EXTRA; BEGIN IMMEDIATE;");
        std::string table = tableNameFor(fileName);
        db.execute(createTableSql(table, fields));
        db.execute(createEngineObjectsSql(table, fields));
        SqliteStatement meta(db, "INSERT INTO pelinta_meta (name, value) VALUES (?1, ?2)");
        meta.bindText(1, "format").bindText(2, kFormatVersion).step();
        // A statement that has been stepped must be reset before new values can be bound to it.
        meta.reset();
        meta.bindText(1, "collator").bindText(2, collation.version()).step();
        meta.reset();
        db.execute("COMMIT");
    } catch (...) {
        fs::remove(file, error);
        throw;
    }
}

void TableFile::configureConnection(bool exclusive)
{
    sqlite3* db = m_db->handle();
    // Waits up to five seconds for another program's lock before giving up with a busy error.
    sqlite3_busy_timeout(db, 5000);
    // The file may come from anywhere: no schema-level surprises, no writes to sqlite_master.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // EXTRA is FULL plus a sync of the directory once the journal is removed: that removal is
    // the commit, and without the sync a power cut can bring the journal back and undo a write
    // that had returned.
    m_db->execute("PRAGMA synchronous=EXTRA; PRAGMA cell_size_check=ON;");
    // The journal mode is stored in the file and may have been changed by another tool; setting it
    // back can need a write, so a read-only connection leaves it as found.
    if (!m_readOnly)
        m_db->execute("PRAGMA journal_mode=DELETE");
    if (exclusive)
        m_db->execute("PRAGMA locking_mode=EXCLUSIVE");
}

// Fills m_fields in column order, which is also the order of the values in a Row. The table is
// looked up by the file's stem; if there is none by that name, no columns come back, _key is not
// seen and the file is refused as NotATable.
void TableFile::readSchema()
{
    SqliteStatement columns(*m_db, "SELECT name, type FROM pragma_table_info(?1)");
    SqliteStatement::Scope scope(columns);
    columns.bindText(1, m_tableName);
    bool hasKey = false;
    std::vector<std::string> foldColumns;
    while (columns.step()) {
        std::string name = columns.textAt(0);
        if (name == "_key")
            hasKey = true;
        if (name.rfind(kFoldPrefix, 0) == 0)
            foldColumns.push_back(name.substr(std::string_view(kFoldPrefix).size()));
        if (!isEngineColumn(name))
            m_fields.push_back({name, sizeFromDeclaredType(columns.textAt(1))});
    }
    if (!hasKey || metaValue("format") != kFormatVersion)
        throw engineError(Status::NotATable, m_path.string());
    m_keyField = fieldIndex(kKeyField);
    // rowFrom() counts on this layout: the id in column 0, the key in column 1 and field i in
    // column i + 2.
    m_selectColumns = "_id, _key";
    for (const FieldInfo& field : m_fields)
        m_selectColumns += ", " + sqlIdentifier(field.name);
    // Matched only now, when all fields are known, since a fold column may be declared before its
    // field. "_fold_AD" was cut to "AD" above; one whose field does not exist is ignored.
    // m_foldSearch is later filled in the order of m_foldedFields, and locate() relies on the two
    // matching.
    for (const std::string& name : foldColumns) {
        int index = fieldIndex(name);
        if (index >= 0)
            m_foldedFields.push_back(index);
    }
}

// Looks for the table first, because merely preparing a query on a missing table is an error. An
// empty string stands for both a missing table and a missing name, and for readSchema() either
// means the wrong format.
std::string TableFile::metaValue(const std::string& name)
{
    SqliteStatement exists(*m_db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = "
                                  "'pelinta_meta'");
    if (!exists.step())
        return {};
    exists.reset();
    SqliteStatement query(*m_db, "SELECT value FROM pelinta_meta WHERE name = ?1");
    SqliteStatement::Scope scope(query);
    query.bindText(1, name);
    return query.step() ? query.textAt(0) : std::string();
}

void TableFile::readIndexes()
{
    SqliteStatement list(*m_db, "SELECT name, \"unique\", origin FROM pragma_index_list(?1)");
    SqliteStatement columns(*m_db, "SELECT cid, name, desc FROM pragma_index_xinfo(?1) WHERE "
                                   "key = 1 ORDER BY seqno");
    SqliteStatement::Scope listScope(list);
    list.bindText(1, m_tableName);
    while (list.step()) {
        IndexInfo index;
        index.name = list.textAt(0);
        index.unique = list.int64At(1) != 0;
        std::string origin = list.textAt(2);
        // SQLite reports "pk" for a primary key, "u" for a UNIQUE constraint and "c" for CREATE
        // INDEX. The unique constraint on the key field counts as primary here, because _id, the
        // real primary key, is hidden from callers.
        index.primary = origin == "pk" || origin == "u";
        SqliteStatement::Scope columnsScope(columns);
        columns.bindText(1, index.name);
        while (columns.step()) {
            if (columns.int64At(0) == -2)
                index.expression = true;
            if (columns.int64At(2) != 0)
                index.descending = true;
            index.fields.push_back(columns.textAt(1));
        }
        // An index is the engine's if its own name or its first column starts with an underscore.
        // The one SQLite makes for UNIQUE(AD), sqlite_autoindex_telefon_1, passes neither test and
        // is therefore listed for callers.
        bool engineIndex = isEngineColumn(index.name) ||
                           (!index.fields.empty() && isEngineColumn(index.fields.front()));
        if (engineIndex)
            m_engineIndexes.insert(index.name);
        else
            m_indexes.push_back(std::move(index));
    }
}

void TableFile::prepareStatements()
{
    std::string table = sqlIdentifier(m_tableName);
    std::string select = "SELECT " + m_selectColumns + " FROM " + table;
    const std::string ascending = " ORDER BY _key, _id";
    const std::string descending = " ORDER BY _key DESC, _id DESC";

    m_first = std::make_unique<SqliteStatement>(*m_db, select + ascending + " LIMIT 1");
    m_last = std::make_unique<SqliteStatement>(*m_db, select + descending + " LIMIT 1");
    const std::string readAhead = " LIMIT " + std::to_string(kReadAhead);
    // Comparing the pair, not the key alone, keeps rows with equal keys from being skipped. With
    // rows (k1, 4), (k1, 9) and (k2, 2), the step after (k1, 4) is (k1, 9); "_key > k1" would jump
    // to (k2, 2). m_prior mirrors this with both columns descending.
    m_next = std::make_unique<SqliteStatement>(*m_db, select + " WHERE (_key, _id) > (?1, ?2)" +
                                                          ascending + readAhead);
    m_prior = std::make_unique<SqliteStatement>(*m_db, select + " WHERE (_key, _id) < (?1, ?2)" +
                                                           descending + readAhead);
    m_byId = std::make_unique<SqliteStatement>(*m_db, select + " WHERE _id = ?1");
    m_scan = std::make_unique<SqliteStatement>(*m_db, select + ascending);

    // A fold column without its indexes (a file made by hand) is searched by walking the table.
    for (int field : m_foldedFields) {
        const std::string& name = m_fields[static_cast<size_t>(field)].name;
        std::string column = sqlIdentifier(kFoldPrefix + name);
        FoldSearch search;
        std::string rangeIndex = "_" + m_tableName + kFoldPrefix + name;
        // INDEXED BY makes preparing fail when the index is absent, so its existence is checked
        // first. The same goes for the prefix indexes below, where a missing one leaves its slot
        // empty and locate() turns to the range.
        if (m_engineIndexes.contains(rangeIndex)) {
            // Covering: the index alone gives the first key of the range, without a row read.
            search.range = std::make_unique<SqliteStatement>(
                *m_db, "SELECT _id FROM " + table + " INDEXED BY " + sqlIdentifier(rangeIndex) +
                           " WHERE " + column + " >= ?1 AND " + column + " < ?2" + ascending +
                           " LIMIT 1");
        }
        for (int length = 1; length <= kPrefixIndexes; ++length) {
            std::string index = prefixIndexName(m_tableName, name, length);
            if (!m_engineIndexes.contains(index))
                continue;
            search.prefix[static_cast<size_t>(length - 1)] = std::make_unique<SqliteStatement>(
                *m_db, select + " INDEXED BY " + sqlIdentifier(index) + " WHERE " +
                           prefixExpression(name, length) + " = ?1" + ascending + " LIMIT 1");
        }
        m_foldSearch.push_back(std::move(search));
    }
    if (m_readOnly)
        return;

    std::string names, placeholders, assignments;
    // Parameters are numbered fields first, then _key, then the fold columns, then the id for
    // UPDATE. With four fields and two fold columns that is 1 to 4, 5, 6 and 7, and 8.
    // bindValues(), bindDerived() and the index computed in update() depend on this order.
    int n = 1;
    for (const FieldInfo& field : m_fields) {
        names += sqlIdentifier(field.name) + ", ";
        placeholders += "?" + std::to_string(n) + ", ";
        assignments += sqlIdentifier(field.name) + " = ?" + std::to_string(n) + ", ";
        ++n;
    }
    names += "_key";
    placeholders += "?" + std::to_string(n);
    // (the _stamp of an inserted row is set below, after the fold columns)
    assignments += "_key = ?" + std::to_string(n);
    for (int field : m_foldedFields) {
        std::string column = sqlIdentifier(kFoldPrefix + m_fields[static_cast<size_t>(field)].name);
        ++n;
        names += ", " + column;
        placeholders += ", ?" + std::to_string(n);
        assignments += ", " + column + " = ?" + std::to_string(n);
    }
    // The triggers tell the engine's writes from others by _stamp: 1 on insert and a raised value
    // on update keep them from clearing the key just stored. Without either, each write here would
    // leave its row stale.
    m_insert =
        std::make_unique<SqliteStatement>(*m_db, "INSERT INTO " + table + " (" + names +
                                                     ", _stamp) VALUES (" + placeholders + ", 1)");
    m_update = std::make_unique<SqliteStatement>(*m_db, "UPDATE " + table + " SET " + assignments +
                                                            ", _stamp = _stamp + 1 WHERE _id = ?" +
                                                            std::to_string(n + 1));
    m_delete = std::make_unique<SqliteStatement>(*m_db, "DELETE FROM " + table + " WHERE _id = ?1");
}

// The version is recorded only after the rebuild has committed. If the program stops between the
// two, the old version is still there and the next opening rebuilds once more; the other way
// round, old keys would pass for new ones.
void TableFile::repairDerivedColumns()
{
    Collation& collation = Collation::instance();
    if (metaValue("collator") != collation.version()) {
        rebuildKeys("1");
        SqliteStatement meta(*m_db,
                             "INSERT OR REPLACE INTO pelinta_meta (name, value) VALUES (?1, ?2)");
        meta.bindText(1, "collator").bindText(2, collation.version()).step();
        meta.reset();
        return;
    }
    // Most openings find nothing stale; only then is a write transaction worth taking.
    SqliteStatement stale(*m_db, "SELECT 1 FROM " + sqlIdentifier(m_tableName) +
                                     " WHERE _key IS NULL LIMIT 1");
    bool anyStale = stale.step();
    stale.reset();
    if (anyStale)
        rebuildKeys("_key IS NULL");
}

// Goes through the chosen rows in id order, each batch starting after the last id of the one
// before. 25000 rows take batches of 10000, 10000 and 5000, and an empty fourth ends the loop.
// whereClause is pasted into the SQL as it is, so it must be a fixed condition from this code,
// such as "1".
void TableFile::rebuildKeys(const std::string& whereClause)
{
    std::string table = sqlIdentifier(m_tableName);
    SqliteStatement select(*m_db, "SELECT " + m_selectColumns + " FROM " + table + " WHERE (" +
                                      whereClause + ") AND _id > ?1 ORDER BY _id LIMIT " +
                                      std::to_string(kRebuildBatch));
    std::string assignments = "_key = ?1";
    int n = 1;
    for (int field : m_foldedFields) {
        assignments += ", " +
                       sqlIdentifier(kFoldPrefix + m_fields[static_cast<size_t>(field)].name) +
                       " = ?" + std::to_string(++n);
    }
    SqliteStatement update(*m_db, "UPDATE " + table + " SET " + assignments + " WHERE _id = ?" +
                                      std::to_string(n + 1));
    // Takes the write lock at the start, so waiting for another writer happens here and not
    // halfway through. If another program repaired the rows in the meantime, the first batch is
    // empty and nothing is written.
    m_db->execute("BEGIN IMMEDIATE");
    try {
        std::int64_t after = INT64_MIN;
        for (;;) {
            // A batch is read to its end and the select released before its rows are updated, so
            // the query never runs over rows changing beneath it.
            std::vector<Row> batch;
            {
                SqliteStatement::Scope scope(select);
                select.bindInt64(1, after);
                while (select.step())
                    batch.push_back(rowFrom(select));
            }
            if (batch.empty())
                break;
            // A torn b-tree can hand back rows out of order or rows that cannot be found again by
            // their id; without these checks such a file keeps this loop going for ever.
            if (batch.back().id <= after)
                throw engineError(Status::Corrupt, m_path.string());
            for (const Row& row : batch) {
                SqliteStatement::Scope scope(update);
                // Sets _key as ?1 and the fold columns from ?2 on, in the order the assignments
                // were built. AD and SOYAD are not assigned, so the _stale trigger does not fire
                // and clear the key again.
                bindDerived(update, 1, row.values);
                update.bindInt64(n + 1, row.id);
                update.step();
                if (m_db->changes() != 1)
                    throw engineError(Status::Corrupt, m_path.string());
            }
            after = batch.back().id;
        }
        m_db->execute("COMMIT");
    } catch (...) {
        // Called directly with its result ignored: SQLite may already have rolled back by itself,
        // and a failure here must not replace the error being reported.
        sqlite3_exec(m_db->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

int TableFile::fieldIndex(std::string_view name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (equalsIgnoringCase(m_fields[i].name, name))
            return static_cast<int>(i);
    }
    return -1;
}

// Normalises and cuts on reading too, because another tool can store text that is not NFC or is
// longer than the declared size. Callers, and the keys rebuilt from these rows, thus see the same
// form the engine would have written.
Row TableFile::rowFrom(SqliteStatement& statement) const
{
    Row row;
    row.id = statement.int64At(0);
    row.key = statement.blobAt(1);
    row.values.reserve(m_fields.size());
    for (size_t i = 0; i < m_fields.size(); ++i) {
        std::string text = statement.textAt(static_cast<int>(i) + 2);
        row.values.push_back(Collation::truncated(Collation::normalized(text),
                                                  static_cast<size_t>(m_fields[i].size)));
    }
    return row;
}

// The caller binds any parameters beforehand; this takes the first row and lets the statement go,
// so no read stays open between calls.
std::optional<Row> TableFile::fetchOne(SqliteStatement& statement)
{
    SqliteStatement::Scope scope(statement);
    if (!statement.step())
        return std::nullopt;
    return rowFrom(statement);
}

std::optional<Row> TableFile::first()
{
    return fetchOne(*m_first);
}

std::optional<Row> TableFile::last()
{
    return fetchOne(*m_last);
}

std::optional<Row> TableFile::next(const Row& from)
{
    return step(from, true);
}

std::optional<Row> TableFile::prior(const Row& from)
{
    return step(from, false);
}

// Each statement is a read transaction of its own, and taking one (locks, hot-journal check,
// header read) costs more than reading a row. A step therefore reads a few rows ahead in its
// direction and answers the following steps from them. Other programs' changes show at the
// latest when the rows read ahead run out, or at once after dropReadAhead().
std::optional<Row> TableFile::step(const Row& from, bool forward)
{
    // The queue serves only the row handed out last, in the same direction. With 16 rows read
    // after A, next(A) returns the first, B, and queues 15; next(B) then pops C without a query.
    // Turning round or starting from another row drops the queue and reads again from that row's
    // key and id.
    if (m_aheadForward == forward && m_aheadFromId == from.id && !m_ahead.empty()) {
        Row row = std::move(m_ahead.front());
        m_ahead.pop_front();
        m_aheadFromId = row.id;
        return row;
    }
    dropReadAhead();
    SqliteStatement& statement = forward ? *m_next : *m_prior;
    SqliteStatement::Scope scope(statement);
    statement.bindBlob(1, from.key).bindInt64(2, from.id);
    if (!statement.step())
        return std::nullopt;
    Row row = rowFrom(statement);
    while (statement.step())
        m_ahead.push_back(rowFrom(statement));
    m_aheadForward = forward;
    m_aheadFromId = row.id;
    return row;
}

void TableFile::dropReadAhead()
{
    // m_aheadFromId may keep its old value, since step() uses it only when the queue holds
    // something.
    m_ahead.clear();
}

std::optional<Row> TableFile::byId(std::int64_t id)
{
    m_byId->bindInt64(1, id);
    return fetchOne(*m_byId);
}

// The id is tried first, so a record whose name changed is still found, with its new place in the
// order. If it is gone, the key kept in `from` still marks where it stood. Nothing is returned
// only when all three look-ups find no row, as in an empty table.
std::optional<Row> TableFile::nearest(const Row& from)
{
    if (std::optional<Row> same = byId(from.id))
        return same;
    if (std::optional<Row> following = next(from))
        return following;
    return prior(from);
}

bool TableFile::isEmpty()
{
    return !first().has_value();
}

std::int64_t TableFile::count()
{
    SqliteStatement query(*m_db, "SELECT count(*) FROM " + sqlIdentifier(m_tableName));
    SqliteStatement::Scope scope(query);
    query.step();
    return query.int64At(0);
}

void TableFile::requireWritable() const
{
    if (m_readOnly)
        throw engineError(Status::ReadOnly, m_path.string());
}

// m_locks exists only for a writable table, so the check must come before it is used.
// unlockRecord() tests the pointer instead and does nothing on a read-only table.
void TableFile::lockRecord(std::int64_t id)
{
    requireWritable();
    m_locks->lock(id);
}

void TableFile::unlockRecord(std::int64_t id)
{
    if (m_locks)
        m_locks->unlock(id);
}

// Brings the list to one value per field: missing ones become empty, surplus ones are dropped.
// Cutting comes after normalising because NFC changes lengths: "o" with a combining diaeresis is
// two code points before and one after.
std::vector<std::string> TableFile::prepared(std::vector<std::string> values) const
{
    values.resize(m_fields.size());
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = Collation::truncated(Collation::normalized(values[i]),
                                         static_cast<size_t>(m_fields[i].size));
    }
    return values;
}

// Takes values already in stored form, from prepared() or rowFrom(), since the fold must be made
// from the same text that is kept. The key goes to firstIndex and the folds follow in the order of
// m_foldedFields. Without a key field each row gets the sort key of empty text, so the order falls
// back to the id.
void TableFile::bindDerived(SqliteStatement& statement, int firstIndex,
                            const std::vector<std::string>& values) const
{
    const std::string& keyText = m_keyField >= 0 ? values[static_cast<size_t>(m_keyField)] : "";
    statement.bindBlob(firstIndex, Collation::instance().sortKey(keyText));
    int index = firstIndex;
    for (int field : m_foldedFields)
        statement.bindText(++index, Collation::folded(values[static_cast<size_t>(field)]));
}

void TableFile::bindValues(SqliteStatement& statement, const std::vector<std::string>& values) const
{
    for (size_t i = 0; i < values.size(); ++i) {
        // Empty fields are stored as NULL, as a field never written is; the key stays text so
        // that the unique index admits one empty first name at most.
        if (values[i].empty() && static_cast<int>(i) != m_keyField)
            statement.bindNull(static_cast<int>(i) + 1);
        else
            statement.bindText(static_cast<int>(i) + 1, values[i]);
    }
    bindDerived(statement, static_cast<int>(values.size()) + 1, values);
}

std::string TableFile::keyOf(const std::vector<std::string>& values) const
{
    return Collation::instance().sortKey(m_keyField >= 0 ? values[static_cast<size_t>(m_keyField)]
                                                         : std::string());
}

Row TableFile::insert(std::vector<std::string> values)
{
    requireWritable();
    // The new row may belong between rows already read ahead, so they are dropped before the
    // write.
    dropReadAhead();
    Row row;
    row.values = prepared(std::move(values));
    SqliteStatement::Scope scope(*m_insert);
    bindValues(*m_insert, row.values);
    m_insert->step();
    row.id = m_db->lastInsertRowId();
    // The returned row carries its key, so a caller can step on from it without reading it back.
    row.key = keyOf(row.values);
    return row;
}

// Rows are prepared like those of insert(), but share one transaction: one sync to disk for the
// whole list instead of one for each row, and a failure at any row, such as a first name already
// stored, undoes them all.
void TableFile::insertMany(const std::vector<std::vector<std::string>>& rows)
{
    requireWritable();
    dropReadAhead();
    // Bulk loads touch every index page at random; a large page cache for this connection keeps
    // them in memory between batches.
    m_db->execute("PRAGMA cache_size = -262144");
    m_db->execute("BEGIN IMMEDIATE");
    try {
        for (const std::vector<std::string>& values : rows) {
            SqliteStatement::Scope scope(*m_insert);
            bindValues(*m_insert, prepared(values));
            m_insert->step();
        }
        m_db->execute("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Overwrites all the fields, so the caller passes the complete record; values left off the end of
// the list are stored as empty.
Row TableFile::update(std::int64_t id, std::vector<std::string> values)
{
    requireWritable();
    dropReadAhead();
    Row row;
    row.id = id;
    row.values = prepared(std::move(values));
    SqliteStatement::Scope scope(*m_update);
    bindValues(*m_update, row.values);
    // The id follows the fields, the key and the fold columns: with four fields and two folds, 4 +
    // 2 + 2 = 8.
    m_update->bindInt64(static_cast<int>(m_fields.size() + m_foldedFields.size()) + 2, id);
    m_update->step();
    // SQLite counts a matched row as changed even when its values stay the same, so zero means
    // that no row has this id any more.
    if (m_db->changes() == 0)
        throw engineError(Status::RecordDeleted, m_path.string());
    row.key = keyOf(row.values);
    return row;
}

void TableFile::remove(std::int64_t id)
{
    requireWritable();
    dropReadAhead();
    SqliteStatement::Scope scope(*m_delete);
    m_delete->bindInt64(1, id);
    m_delete->step();
}

// Compares bytes, so both sides must be in the same form: NFC, and folded as well when case is
// ignored. With partialKey a value shorter than the wanted text does not match, and an empty
// wanted text matches everything.
bool TableFile::matches(const std::string& value, const std::string& nfcText,
                        const std::string& foldedText, LocateOptions options) const
{
    std::string subject = options.caseInsensitive ? Collation::folded(value) : value;
    const std::string& wanted = options.caseInsensitive ? foldedText : nfcText;
    if (options.partialKey)
        return subject.compare(0, wanted.size(), wanted) == 0;
    return subject == wanted;
}

// Gives the answer locateByScan() would, by a quicker way where one exists. The fold indexes help
// only searches that ignore case, on a field with a fold column; others walk the table. The wanted
// text is normalised and folded as the stored column was, or the two would not compare equal.
std::optional<Row> TableFile::locate(int field, const std::string& text, LocateOptions options)
{
    auto folded = std::find(m_foldedFields.begin(), m_foldedFields.end(), field);
    if (!options.caseInsensitive || folded == m_foldedFields.end())
        return locateByScan(field, text, options);
    FoldSearch& search = m_foldSearch[static_cast<size_t>(folded - m_foldedFields.begin())];
    std::string wanted = Collation::folded(Collation::normalized(text));
    // An empty prefix fits each record, so the first in order is the answer. Handling it here also
    // keeps length - 1 below from wrapping round at zero.
    if (options.partialKey && wanted.empty())
        return first();
    size_t length = Collation::charCount(wanted);
    // "ay" has length 2 and uses slot 1, the index ending in _p2. A longer prefix, or one whose
    // index is absent, goes on to the range search.
    if (options.partialKey && length <= search.prefix.size() && search.prefix[length - 1]) {
        SqliteStatement& lookup = *search.prefix[length - 1];
        lookup.bindText(1, wanted);
        return fetchOne(lookup);
    }
    if (!search.range)
        return locateByScan(field, text, options);
    // Every text whose fold begins with `wanted` lies in [wanted, upper): the statement walks that
    // range of the fold index and keeps the match that comes first in key order.
    std::string upper = options.partialKey ? prefixUpperBound(wanted) : wanted + '\0';
    std::optional<std::int64_t> id;
    {
        SqliteStatement::Scope scope(*search.range);
        search.range->bindText(1, wanted).bindText(2, upper);
        if (search.range->step())
            id = search.range->int64At(0);
    }
    return id ? byId(*id) : std::nullopt;
}

// m_scan runs in key order, so the first match is also the first in the table's order. A field
// number out of range, such as the -1 fieldIndex() gives for an unknown name, finds nothing.
std::optional<Row> TableFile::locateByScan(int field, const std::string& text,
                                           LocateOptions options)
{
    if (field < 0 || field >= static_cast<int>(m_fields.size()))
        return std::nullopt;
    std::string nfcText = Collation::normalized(text);
    std::string foldedText = Collation::folded(nfcText);
    SqliteStatement::Scope scope(*m_scan);
    while (m_scan->step()) {
        Row row = rowFrom(*m_scan);
        if (matches(row.values[static_cast<size_t>(field)], nfcText, foldedText, options))
            return row;
    }
    return std::nullopt;
}

std::string TableFile::collatorVersion()
{
    return metaValue("collator");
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
    for (const char* name : {"AD", "SOYAD", "TELEFON1", "TELEFON2"}) {
        if (fieldIndex(name) < 0)
            problems.push_back(std::string("field ") + name + " is missing");
    }
    // Can be above zero even on a writable table, when another tool has changed names since it was
    // opened; the next writable opening recomputes those keys.
    SqliteStatement stale(*m_db, "SELECT count(*) FROM " + sqlIdentifier(m_tableName) +
                                     " WHERE _key IS NULL");
    {
        SqliteStatement::Scope scope(stale);
        stale.step();
        if (stale.int64At(0) > 0)
            problems.push_back(std::to_string(stale.int64At(0)) + " rows have stale order keys");
    }
    std::string version = collatorVersion();
    // open() brings the version up to date on a writable table, so a difference here typically
    // comes from a read-only opening, where the old keys stay in use.
    if (version != Collation::instance().version())
        problems.push_back("keys were made by collator " + version + ", this engine has " +
                           Collation::instance().version());
    return problems;
}

} // namespace engine
