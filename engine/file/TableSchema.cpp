#include "TableSchema.h"

#include "AsciiText.h"
#include "Collation.h"
#include "EngineError.h"
#include "PhoneNumberKey.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"

#include <algorithm>
#include <cctype>

namespace engine {
namespace {

constexpr const char* kFoldPrefix = "_fold_";
constexpr const char* kNumberPrefix = "_number_";

bool isEngineColumn(std::string_view name)
{
    return !name.empty() && name.front() == '_';
}

// Reads the digits directly after the first parenthesis: VARCHAR(30) gives 30, DECIMAL(10,2) gives
// 10. A type with no parenthesis, no digit there or a zero size gets the default.
int sizeFromDeclaredType(const std::string& type)
{
    size_t open = type.find('(');
    if (open == std::string::npos)
        return kPhoneBookFieldSize;
    int size = 0;
    for (size_t i = open + 1; i < type.size() && std::isdigit(static_cast<unsigned char>(type[i]));
         ++i) {
        // Capping at every step keeps the arithmetic within int: the largest product is 10 *
        // 1048576 + 9, however many digits the type has.
        size = std::min(size * 10 + (type[i] - '0'), 1 << 20);
    }
    return size > 0 ? size : kPhoneBookFieldSize;
}

// The match is exact. A missing entry arrives as empty text and gives 0, which read rejects.
int formatOf(const std::string& text)
{
    if (text == "1")
        return 1;
    if (text == "2")
        return 2;
    return 0;
}

std::string createTableSql(const TableLayout& layout)
{
    std::string sql = "CREATE TABLE " + layout.quotedTable() + " (";
    for (const FieldInfo& field : layout.fields) {
        sql += sqlIdentifier(field.name) + " VARCHAR(" + std::to_string(field.size) + ")";
        if (field.name == kKeyField)
            sql += " NOT NULL DEFAULT ''";
        sql += ", ";
    }
    sql += "_id INTEGER PRIMARY KEY, _key BLOB";
    for (int field : layout.foldedFields)
        sql += ", " + sqlIdentifier(layout.foldColumn(field)) + " TEXT";
    for (int field : layout.numberKeyedFields)
        sql += ", " + sqlIdentifier(layout.numberColumn(field)) + " TEXT";
    sql += ", _stamp INTEGER NOT NULL DEFAULT 0, UNIQUE(" + sqlIdentifier(kKeyField) + "))";
    return sql;
}

// Every statement ends with a semicolon, so the text can be joined to other SQL; no folded fields
// gives empty text.
std::string createSearchIndexesSql(const TableLayout& layout)
{
    std::string sql;
    for (int field : layout.foldedFields) {
        sql += "CREATE INDEX IF NOT EXISTS " + sqlIdentifier(layout.foldIndex(field)) + " ON " +
               layout.quotedTable() + " (" + sqlIdentifier(layout.foldColumn(field)) + ");";
    }
    return sql;
}

std::string createNumberIndexesSql(const TableLayout& layout)
{
    std::string sql;
    for (int field : layout.numberKeyedFields) {
        // Only the rows that have the number: a second number is often left empty.
        const std::string column = sqlIdentifier(layout.numberColumn(field));
        sql += "CREATE INDEX IF NOT EXISTS " + sqlIdentifier(layout.numberIndex(field)) + " ON " +
               layout.quotedTable() + " (" + column + ") WHERE " + column + " IS NOT NULL;";
    }
    return sql;
}

std::string quotedNumberField(const TableLayout& layout, int field)
{
    return sqlIdentifier(layout.fields[static_cast<size_t>(field)].name);
}

// The key's expression of a number field as the engine computes it: replace() reads a text to
// its end, substr() only to a NUL byte, so the number is cut there first, as phoneNumberKey()
// cuts it.
std::string numberKeySql(const TableLayout& layout, int field)
{
    return phoneNumberKeySql("substr(" + quotedNumberField(layout, field) + ", 1)");
}

// Each key column set to the key's expression of its number.
std::string numberKeysAssignments(const TableLayout& layout)
{
    std::string assignments;
    for (int field : layout.numberKeyedFields) {
        assignments += (assignments.empty() ? "" : ", ") +
                       sqlIdentifier(layout.numberColumn(field)) + " = " +
                       numberKeySql(layout, field);
    }
    return assignments;
}

// The engine writes the keys with the numbers; a row that has a number but no key, or whose
// number changed while its key stayed, was written by another program, and gets its keys here.
// The conditions are plain column compares, so the engine's own writes cost next to nothing.
std::string createNumberTriggersSql(const TableLayout& layout)
{
    if (layout.numberKeyedFields.empty())
        return {};
    std::string added, changed, watched;
    for (int field : layout.numberKeyedFields) {
        const std::string number = quotedNumberField(layout, field);
        const std::string key = sqlIdentifier(layout.numberColumn(field));
        added += std::string(added.empty() ? "" : " OR ") + "(NEW." + key + " IS NULL AND NEW." +
                 number + " IS NOT NULL)";
        changed += std::string(changed.empty() ? "" : " OR ") + "(NEW." + number + " IS NOT OLD." +
                   number + " AND NEW." + key + " IS OLD." + key + ")";
        watched += (watched.empty() ? "" : ", ") + number;
    }
    const std::string table = layout.quotedTable();
    const std::string body = " BEGIN UPDATE " + table + " SET " + numberKeysAssignments(layout) +
                             " WHERE _id = NEW._id; END;";
    return "CREATE TRIGGER " + sqlIdentifier(layout.numberTrigger("added")) + " AFTER INSERT ON " +
           table + " WHEN " + added + body + "CREATE TRIGGER " +
           sqlIdentifier(layout.numberTrigger("changed")) + " AFTER UPDATE OF " + watched + " ON " +
           table + " WHEN " + changed + body;
}

std::string createKeyTriggersSql(const TableLayout& layout)
{
    const std::string table = layout.quotedTable();
    std::string watched;
    for (const FieldInfo& field : layout.fields) {
        if (field.name == kKeyField || field.name == kSearchedField)
            watched += (watched.empty() ? "" : ", ") + sqlIdentifier(field.name);
    }
    // Another program's update of a field that keys derive from leaves _stamp alone: the row's
    // keys are stale until the engine derives them again.
    std::string sql = "CREATE TRIGGER " + sqlIdentifier(layout.keyTrigger("stale")) +
                      " AFTER UPDATE OF " + watched + " ON " + table +
                      " WHEN NEW._stamp IS OLD._stamp BEGIN UPDATE " + table +
                      " SET _key = NULL WHERE _id = NEW._id; END;";
    // The engine's inserts set _stamp to 1; a row another program adds gets 0, and so no key.
    sql += "CREATE TRIGGER " + sqlIdentifier(layout.keyTrigger("added")) + " AFTER INSERT ON " +
           table + " WHEN NEW._stamp IS 0 BEGIN UPDATE " + table +
           " SET _key = NULL WHERE _id = NEW._id; END;";
    return sql;
}

void readColumns(SqliteConnection& db, TableLayout& layout, bool& hasKey,
                 std::vector<std::string>& foldColumns, std::vector<std::string>& numberColumns)
{
    SqliteStatement columns(db, "SELECT name, type FROM pragma_table_info(?1)");
    SqliteStatement::Scope scope(columns);
    columns.bindText(1, layout.table);
    while (columns.step()) {
        std::string name = columns.textAt(0);
        if (name == "_key")
            hasKey = true;
        if (name.rfind(kFoldPrefix, 0) == 0)
            foldColumns.push_back(name.substr(std::string_view(kFoldPrefix).size()));
        if (name.rfind(kNumberPrefix, 0) == 0)
            numberColumns.push_back(name.substr(std::string_view(kNumberPrefix).size()));
        if (!isEngineColumn(name))
            layout.fields.push_back({name, sizeFromDeclaredType(columns.textAt(1))});
    }
}

void readIndexes(SqliteConnection& db, TableLayout& layout)
{
    SqliteStatement list(db, "SELECT name, \"unique\", origin FROM pragma_index_list(?1)");
    SqliteStatement columns(db, "SELECT cid, name, desc FROM pragma_index_xinfo(?1) WHERE "
                                "key = 1 ORDER BY seqno");
    SqliteStatement::Scope listScope(list);
    list.bindText(1, layout.table);
    while (list.step()) {
        IndexInfo index;
        index.name = list.textAt(0);
        index.unique = list.int64At(1) != 0;
        std::string origin = list.textAt(2);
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
        bool engineIndex = isEngineColumn(index.name) ||
                           (!index.fields.empty() && isEngineColumn(index.fields.front()));
        if (engineIndex && index.expression)
            layout.expressionIndexes.insert(index.name);
        if (engineIndex)
            layout.engineIndexes.insert(index.name);
        else
            layout.indexes.push_back(std::move(index));
    }
}

void readTriggers(SqliteConnection& db, TableLayout& layout)
{
    SqliteStatement triggers(db, "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND "
                                 "tbl_name = ?1");
    SqliteStatement::Scope scope(triggers);
    triggers.bindText(1, layout.table);
    while (triggers.step())
        layout.triggers.insert(triggers.textAt(0));
}

// The number fields among `names`, in the order numberFields() gives them.
std::vector<int> fieldsNamed(const TableLayout& layout, const std::vector<std::string>& names)
{
    std::vector<int> found;
    for (int field : layout.numberFields()) {
        const std::string& name = layout.fields[static_cast<size_t>(field)].name;
        if (std::find(names.begin(), names.end(), name) != names.end())
            found.push_back(field);
    }
    return found;
}

} // namespace

// Doubles embedded quotes, as SQL requires: a"b becomes "a""b".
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

// Puts _id at column 0, _key at 1 and the fields from 2 on. readRow relies on these positions, so
// the two must change together.
std::string TableLayout::selectColumns() const
{
    std::string columns = "_id, _key";
    for (const FieldInfo& field : fields)
        columns += ", " + sqlIdentifier(field.name);
    return columns;
}

std::string TableLayout::foldColumn(int field) const
{
    return kFoldPrefix + fields[static_cast<size_t>(field)].name;
}

// For table T and field SOYAD this gives _T_search_SOYAD. The underscore makes readIndexes class
// it as the engine's. The field number must be valid, as it is not checked.
std::string TableLayout::foldIndex(int field) const
{
    return "_" + table + "_search_" + fields[static_cast<size_t>(field)].name;
}

std::string TableLayout::numberIndex(int field) const
{
    return "_" + table + "_number_" + fields[static_cast<size_t>(field)].name;
}

std::string TableLayout::numberColumn(int field) const
{
    return kNumberPrefix + fields[static_cast<size_t>(field)].name;
}

std::string TableLayout::keyTrigger(std::string_view event) const
{
    return "_" + table + "_" + std::string(event);
}

std::string TableLayout::numberTrigger(std::string_view event) const
{
    return "_" + table + "_number_" + std::string(event);
}

std::string TableLayout::numberCondition() const
{
    const bool keyed = hasNumberColumns();
    std::string condition;
    for (int field : numberFields()) {
        const std::string column =
            sqlIdentifier(keyed ? numberColumn(field) : fields[static_cast<size_t>(field)].name);
        condition += (condition.empty() ? "" : " OR ") +
                     (keyed ? column : phoneNumberKeySql(column)) + " = ?1";
    }
    return condition.empty() ? "0" : condition;
}

std::string TableLayout::staleNumberKeysCondition() const
{
    std::string condition;
    for (int field : numberKeyedFields) {
        condition += (condition.empty() ? "" : " OR ") + sqlIdentifier(numberColumn(field)) +
                     " IS NOT " + numberKeySql(*this, field);
    }
    return condition.empty() ? "0" : condition;
}

bool TableLayout::hasNumberColumns() const
{
    return numberKeyedFields == numberFields();
}

bool TableLayout::hasNumberKeys() const
{
    if (!hasNumberColumns())
        return false;
    for (int field : numberFields()) {
        if (!hasIndex(numberIndex(field)) || expressionIndexes.contains(numberIndex(field)))
            return false;
    }
    return numberFields().empty() || (triggers.contains(numberTrigger("added")) &&
                                      triggers.contains(numberTrigger("changed")));
}

// Ignores ASCII case, as SQLite does for column names, and gives -1 when no field matches.
int TableLayout::fieldIndex(std::string_view name) const
{
    for (size_t i = 0; i < fields.size(); ++i) {
        if (equalsIgnoringAsciiCase(fields[i].name, name))
            return static_cast<int>(i);
    }
    return -1;
}

// The statement must already stand on a row.
Row TableLayout::readRow(SqliteStatement& statement) const
{
    Row row;
    row.id = statement.int64At(0);
    row.values.reserve(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        std::string text = statement.textAt(static_cast<int>(i) + 2);
        // SQLite does not enforce the length in VARCHAR(n), so a stored text may exceed the
        // field's size. Normalizing comes first because it can change the length that the cut is
        // measured by.
        row.values.push_back(
            Collation::truncated(Collation::normalized(text), static_cast<size_t>(fields[i].size)));
    }
    // The replacement key is made from the normalized, shortened values and stays in memory; the
    // file's row remains stale.
    row.key = statement.isNull(1) ? keyOf(row.values) : statement.blobAt(1);
    return row;
}

// Without a key field every row gets the sort key of empty text, which leaves only the record id
// to tell rows apart.
std::string TableLayout::keyOf(const std::vector<std::string>& values) const
{
    return Collation::instance().sortKey(keyField >= 0 ? values[static_cast<size_t>(keyField)]
                                                       : std::string());
}

void TableSchema::create(SqliteConnection& db, const std::string& table,
                         const std::vector<FieldInfo>& fields, const std::string& collatorVersion)
{
    TableLayout layout;
    layout.table = table;
    layout.fields = fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == kSearchedField)
            layout.foldedFields.push_back(static_cast<int>(i));
    }
    layout.numberKeyedFields = layout.numberFields();
    db.execute(createTableSql(layout));
    db.execute(engineIndexesSql(layout));
    db.execute(engineTriggersSql(layout));
    db.execute("CREATE TABLE pelinta_meta (name TEXT PRIMARY KEY, value TEXT)");
    setMetaValue(db, "format", std::to_string(kFormat));
    setMetaValue(db, "collator", collatorVersion);
}

TableLayout TableSchema::read(SqliteConnection& db, const std::string& table,
                              const std::filesystem::path& path)
{
    TableLayout layout;
    layout.table = table;
    bool hasKey = false;
    std::vector<std::string> foldColumns, numberColumns;
    readColumns(db, layout, hasKey, foldColumns, numberColumns);
    layout.format = formatOf(metaValue(db, "format"));
    if (!hasKey || layout.format == 0)
        throw engineError(Status::NotATable, path.string());
    layout.keyField = layout.fieldIndex(kKeyField);
    for (const std::string& name : foldColumns) {
        int index = layout.fieldIndex(name);
        if (index >= 0)
            layout.foldedFields.push_back(index);
    }
    layout.numberKeyedFields = fieldsNamed(layout, numberColumns);
    readIndexes(db, layout);
    readTriggers(db, layout);
    return layout;
}

// Having _id after _key lets the index deliver rows with equal keys in a fixed order, without a
// sort.
std::string TableSchema::engineIndexesSql(const TableLayout& layout)
{
    return "CREATE INDEX IF NOT EXISTS " + sqlIdentifier(layout.orderIndex()) + " ON " +
           layout.quotedTable() + " (_key, _id);" + createSearchIndexesSql(layout) +
           createNumberIndexesSql(layout);
}

std::string TableSchema::engineTriggersSql(const TableLayout& layout)
{
    return createKeyTriggersSql(layout) + createNumberTriggersSql(layout);
}

void TableSchema::dropEngineTriggers(SqliteConnection& db, const TableLayout& layout)
{
    for (const std::string& trigger :
         {layout.keyTrigger("stale"), layout.keyTrigger("added"), layout.numberTrigger("added"),
          layout.numberTrigger("changed")})
        db.execute("DROP TRIGGER IF EXISTS " + sqlIdentifier(trigger));
}

void TableSchema::addNumberKeys(SqliteConnection& db, TableLayout& layout)
{
    const std::string table = layout.quotedTable();
    for (int field : layout.numberFields()) {
        db.execute("DROP INDEX IF EXISTS " + sqlIdentifier(layout.numberIndex(field)));
        if (std::find(layout.numberKeyedFields.begin(), layout.numberKeyedFields.end(), field) ==
            layout.numberKeyedFields.end()) {
            db.execute("ALTER TABLE " + table + " ADD COLUMN " +
                       sqlIdentifier(layout.numberColumn(field)) + " TEXT");
        }
    }
    layout.numberKeyedFields = layout.numberFields();
    for (const char* event : {"added", "changed"})
        db.execute("DROP TRIGGER IF EXISTS " + sqlIdentifier(layout.numberTrigger(event)));
    if (!layout.numberKeyedFields.empty())
        db.execute("UPDATE " + table + " SET " + numberKeysAssignments(layout));
    db.execute(createNumberTriggersSql(layout) + createNumberIndexesSql(layout));
    std::filesystem::path unused;
    layout = read(db, layout.table, unused);
}

void TableSchema::upgrade(SqliteConnection& db, TableLayout& layout)
{
    if (layout.format == kFormat)
        return;
    // Format 1's extra search indexes and its first-name fold column give way to the order index.
    for (const std::string& index : layout.engineIndexes) {
        // Indexes go before columns, because SQLite refuses to drop a column that an index uses.
        // Any number indexes go too and are made again below.
        if (index != layout.orderIndex())
            db.execute("DROP INDEX " + sqlIdentifier(index));
    }
    std::vector<int> kept;
    for (int field : layout.foldedFields) {
        if (layout.fields[static_cast<size_t>(field)].name == kSearchedField)
            kept.push_back(field);
        else
            db.execute("ALTER TABLE " + layout.quotedTable() + " DROP COLUMN " +
                       sqlIdentifier(layout.foldColumn(field)));
    }
    // Must precede the index SQL, which would otherwise name fold columns that were just dropped.
    layout.foldedFields = kept;
    db.execute(engineIndexesSql(layout));
    setMetaValue(db, "format", std::to_string(kFormat));
    std::filesystem::path unused;
    // The path serves only the error text. read fills a separate layout before the assignment, so
    // passing this layout's own table name is fine.
    layout = read(db, layout.table, unused);
}

// Gives empty text both when the table is absent and when the name is. The table is looked for
// first because preparing a query on a missing table fails.
std::string TableSchema::metaValue(SqliteConnection& db, const std::string& name)
{
    SqliteStatement exists(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = "
                               "'pelinta_meta'");
    bool hasMeta = exists.step();
    exists.reset();
    if (!hasMeta)
        return {};
    SqliteStatement query(db, "SELECT value FROM pelinta_meta WHERE name = ?1");
    SqliteStatement::Scope scope(query);
    query.bindText(1, name);
    return query.step() ? query.textAt(0) : std::string();
}

// name is the primary key, so an existing value is replaced. pelinta_meta must already exist.
void TableSchema::setMetaValue(SqliteConnection& db, const std::string& name,
                               const std::string& value)
{
    SqliteStatement meta(db, "INSERT OR REPLACE INTO pelinta_meta (name, value) VALUES (?1, ?2)");
    SqliteStatement::Scope scope(meta);
    meta.bindText(1, name).bindText(2, value).step();
}

} // namespace engine
