#include "ServerSchema.h"

#include "AsciiText.h"
#include "Collation.h"
#include "EngineError.h"
#include "PgConnection.h"
#include "PgTransaction.h"
#include "PhoneNumberKey.h"

#include <algorithm>
#include <cctype>
#include <unicode/utf8.h>

namespace engine {
namespace {

// Code points whose simple case fold is not their lower case (as the server's lower() gives it),
// in runs: `count` code points from `lower` fold to as many from `folded`.
struct FoldRun {
    char32_t lower;
    char32_t folded;
    int count;
};

constexpr FoldRun kFoldRuns[] = {
    {U'\u00B5', U'\u03BC', 1}, // micro sign
    {U'\u017F', U's', 1},      // long s
    {U'\u0345', U'\u03B9', 1}, // ypogegrammeni
    {U'\u03C2', U'\u03C3', 1}, // final sigma
    {U'\u03D0', U'\u03B2', 1},
    {U'\u03D1', U'\u03B8', 1},
    {U'\u03D5', U'\u03C6', 1},
    {U'\u03D6', U'\u03C0', 1},
    {U'\u03F0', U'\u03BA', 1},
    {U'\u03F1', U'\u03C1', 1},
    {U'\u03F5', U'\u03B5', 1}, // Greek symbol forms
    {U'\u1C80', U'\u0432', 1},
    {U'\u1C81', U'\u0434', 1},
    {U'\u1C82', U'\u043E', 1},
    {U'\u1C83', U'\u0441', 1},
    {U'\u1C84', U'\u0442', 1},
    {U'\u1C85', U'\u0442', 1},
    {U'\u1C86', U'\u044A', 1},
    {U'\u1C87', U'\u0463', 1},
    {U'\u1C88', U'\uA64B', 1}, // old Cyrillic letter forms
    {U'\u1E9B', U'\u1E61', 1}, // long s with dot above
    {U'\u1FBE', U'\u03B9', 1}, // prosgegrammeni
    // Cherokee folds to its capitals, which are the older letters.
    {U'\uAB70', U'\u13A0', 80},
    {U'\u13F8', U'\u13F0', 6},
};

void appendUtf8(std::string& out, char32_t c)
{
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
    out.append(buffer, static_cast<size_t>(length));
}

// The engine's case folding (see Collation) in SQL, so that the server folds rows that other
// clients write: İ and ı become i before lower-casing (ICU's root rules, which would otherwise
// turn İ into i and a combining dot), and the letters whose simple case fold differs from their
// lower case are mapped after it. Candidates are still checked by the engine's own fold.
std::string foldFunctionSql(const std::string& name)
{
    std::string from, to;
    for (const FoldRun& run : kFoldRuns) {
        for (int i = 0; i < run.count; ++i) {
            appendUtf8(from, run.lower + static_cast<char32_t>(i));
            appendUtf8(to, run.folded + static_cast<char32_t>(i));
        }
    }
    return "CREATE FUNCTION " + name +
           "(t text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE "
           "RETURN translate(lower(translate(t, 'İı', 'ii') COLLATE \"und-x-icu\"), '" +
           from + "', '" + to + "');";
}

// Every phone book in a schema shares one pelinta_fold, made with the first of them, maybe by
// another role. One that is there is used, never replaced: replacing needs its owner, and would
// change the fold under the other books' stored fold columns. It is used only when it is the
// same function as ours, compared with one made from our definition in a savepoint and undone:
// the server's reading of both bodies, and every property that changes what a call gives.
void provideFoldFunction(PgConnection& db)
{
    PgResult existing =
        db.exec("SELECT p.oid, pg_get_userbyid(p.proowner), quote_ident(n.nspname) "
                "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                "WHERE p.proname = 'pelinta_fold' AND p.proargtypes = '25'::oidvector "
                "AND n.nspname = current_schema()");
    if (existing.rows() == 0) {
        db.execScript(foldFunctionSql("pelinta_fold"));
        return;
    }
    db.execScript("SAVEPOINT pelinta_fold_check; " + foldFunctionSql("pelinta_fold_check"));
    PgResult same = db.exec(
        "SELECT a.prolang = b.prolang AND a.prokind = b.prokind AND a.prosecdef = b.prosecdef "
        "AND a.proleakproof = b.proleakproof AND a.proisstrict = b.proisstrict "
        "AND a.proretset = b.proretset AND a.provolatile = b.provolatile "
        "AND a.proparallel = b.proparallel AND a.prorettype = b.prorettype "
        "AND a.proargtypes = b.proargtypes AND a.proconfig IS NOT DISTINCT FROM b.proconfig "
        "AND a.prosrc = b.prosrc AND a.probin IS NOT DISTINCT FROM b.probin "
        "AND pg_get_function_sqlbody(a.oid) IS NOT DISTINCT FROM pg_get_function_sqlbody(b.oid) "
        "FROM pg_proc a JOIN pg_proc b ON b.pronamespace = a.pronamespace "
        "AND b.proname = 'pelinta_fold_check' AND b.proargtypes = a.proargtypes WHERE a.oid = $1",
        {existing.text(0, 0)});
    db.execScript("ROLLBACK TO SAVEPOINT pelinta_fold_check; RELEASE SAVEPOINT pelinta_fold_check");
    if (same.rows() == 1 && same.boolean(0, 0))
        return;
    constexpr auto code = static_cast<std::uint16_t>(Status::ServerError);
    throw EngineError(Status::ServerError,
                      {{code, 0, db.subject()},
                       {code, 0,
                        "The function " + existing.text(0, 2) + ".pelinta_fold(text), owned by " +
                            existing.text(0, 1) +
                            ", differs from this version of Pelinta's and is not replaced, "
                            "since other phone books in the schema may use it. Make the phone "
                            "book in another schema, or have its owner replace or drop it."}});
}

std::string upperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// AD needs no folded column: its own index, in the collation's order, finds its prefixes.
bool isFolded(const FieldInfo& field)
{
    return upperCase(field.name) == kSearchedField;
}

std::string numberIndexName(const std::string& table, const std::string& column)
{
    return table + "_number_" + column;
}

std::string numberColumn(const std::string& column)
{
    return "_number_" + column;
}

// The key is a stored generated column, as the folded surname is: the server computes it
// whoever writes the row, and a lookup is a plain comparison that costs nothing to plan.
std::string numberColumnSql(PgConnection& db, const std::string& column)
{
    return db.identifier(numberColumn(column)) + " text COLLATE \"C\" GENERATED ALWAYS AS (" +
           phoneNumberKeySql(db.identifier(column)) + ") STORED";
}

std::string numberIndexSql(PgConnection& db, const std::string& name, const std::string& column)
{
    return "CREATE INDEX " + db.identifier(numberIndexName(name, column)) + " ON " +
           db.identifier(name) + " (" + db.identifier(numberColumn(column)) + ");";
}

std::string columnsSql(PgConnection& db, const std::vector<FieldInfo>& fields)
{
    std::string sql;
    for (const FieldInfo& field : fields) {
        std::string column = db.identifier(asciiLower(field.name));
        sql += column + " varchar(" + std::to_string(field.size) + ")";
        if (upperCase(field.name) == kKeyField)
            sql += " COLLATE \"tr-x-icu\" NOT NULL DEFAULT ''";
        sql += ", ";
    }
    sql += "_id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    for (const FieldInfo& field : fields) {
        if (!isFolded(field))
            continue;
        std::string column = db.identifier(asciiLower(field.name));
        sql += ", " + db.identifier("_fold_" + asciiLower(field.name)) +
               " text COLLATE \"C\" GENERATED ALWAYS AS (pelinta_fold(" + column + ")) STORED";
    }
    FieldLayout layout;
    layout.fields = fields;
    for (int field : layout.numberFields())
        sql += ", " + numberColumnSql(db, asciiLower(fields[static_cast<size_t>(field)].name));
    return sql;
}

std::string normalizingTriggerSql(PgConnection& db, const std::string& name,
                                  const std::vector<FieldInfo>& fields)
{
    std::string function = db.identifier(name + "_nfc");
    std::string body;
    for (const FieldInfo& field : fields) {
        std::string column = db.identifier(asciiLower(field.name));
        body += "NEW." + column + " := normalize(NEW." + column + ", NFC); ";
    }
    return "CREATE FUNCTION " + function + "() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN " +
           body + "RETURN NEW; END $body$; CREATE TRIGGER " + function +
           " BEFORE INSERT OR UPDATE ON " + db.identifier(name) +
           " FOR EACH ROW EXECUTE FUNCTION " + function + "();";
}

} // namespace

std::string ServerLayout::numberCondition() const
{
    // A table made before the keys were stored computes them on the fly, reading every row.
    const std::vector<int> fields = numberFields();
    const bool stored = numberColumns.size() == fields.size();
    std::string condition;
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& column = columns[static_cast<size_t>(fields[i])];
        condition += (condition.empty() ? "" : " OR ") +
                     (stored ? numberColumns[i] : phoneNumberKeySql(column)) + " = $1";
    }
    return condition.empty() ? "false" : condition;
}

void ServerSchema::create(PgConnection& db, const std::string& name,
                          const std::vector<FieldInfo>& fields)
{
    std::string table = db.identifier(name);
    std::string sql = "CREATE TABLE " + table + " (" + columnsSql(db, fields) + ");";
    for (const FieldInfo& field : fields) {
        std::string column = asciiLower(field.name);
        if (upperCase(field.name) == kKeyField) {
            sql += "ALTER TABLE " + table + " ADD CONSTRAINT " + db.identifier(name + "_ad") +
                   " UNIQUE (" + db.identifier(column) + ");";
        }
        if (isFolded(field)) {
            sql += "CREATE INDEX " + db.identifier(name + "_fold_" + column) + " ON " + table +
                   " (" + db.identifier("_fold_" + column) + ");";
        }
    }
    FieldLayout layout;
    layout.fields = fields;
    for (int field : layout.numberFields())
        sql += numberIndexSql(db, name, asciiLower(fields[static_cast<size_t>(field)].name));
    sql += normalizingTriggerSql(db, name, fields);
    // One transaction: a table is made whole or not at all.
    PgTransaction transaction(db, PgTransaction::Kind::Write);
    provideFoldFunction(db);
    db.execScript(sql);
    // A lock table whose phone book was dropped by hand holds nothing of the new one.
    db.execScript("DROP TABLE IF EXISTS " + db.identifier(lockTableName(name)));
    makeLockTable(db, name);
    transaction.commit();
}

// Every role may send the statements, and the policy decides, in the role's own rights, which
// rows it sees: all of them for a role that may update the phone book, none for the others. So
// the phone book's grants alone say who may lock, and a reader cannot hold records.
void ServerSchema::makeLockTable(PgConnection& db, const std::string& name)
{
    PgResult table = db.exec("SELECT to_regclass($1)::oid", {db.identifier(name)});
    const std::string mayUpdate = "has_table_privilege(" + table.text(0, 0) + "::oid, 'UPDATE')";
    const std::string locks = db.identifier(lockTableName(name));
    db.execScript("CREATE TABLE " + locks +
                  " (record bigint PRIMARY KEY, holder bigint NOT NULL, session_mark integer, "
                  "expires timestamptz NOT NULL, held_by name NOT NULL DEFAULT current_user);"
                  "ALTER TABLE " +
                  locks + " ENABLE ROW LEVEL SECURITY;" + "CREATE POLICY " +
                  db.identifier(lockTableName(name) + "_writers") + " ON " + locks + " USING (" +
                  mayUpdate + ") WITH CHECK (" + mayUpdate + ");" +
                  "GRANT SELECT, INSERT, UPDATE, DELETE ON " + locks + " TO PUBLIC;");
}

bool ServerSchema::ownedHere(PgConnection& db, const ServerLayout& layout)
{
    PgResult owner = db.exec("SELECT pg_has_role(relowner, 'USAGE') FROM pg_class WHERE oid = $1",
                             {std::to_string(layout.oid)});
    return owner.rows() == 1 && owner.boolean(0, 0);
}

void ServerSchema::addMissingLockTable(PgConnection& db, const std::string& name,
                                       ServerLayout& layout)
{
    if (!layout.locks.empty() || !ownedHere(db, layout))
        return;
    // Two owners opening the table at once: the table lock lets one make it, and the other then
    // finds it made.
    PgTransaction transaction(db, PgTransaction::Kind::Write);
    db.execScript("LOCK TABLE " + layout.table + " IN SHARE ROW EXCLUSIVE MODE");
    PgResult made =
        db.exec("SELECT to_regclass($1) IS NOT NULL", {db.identifier(lockTableName(name))});
    if (!made.boolean(0, 0))
        makeLockTable(db, name);
    transaction.commit();
    layout.locks = db.identifier(lockTableName(name));
}

ServerLayout ServerSchema::read(PgConnection& db, const std::string& name)
{
    ServerLayout layout;
    layout.table = db.identifier(name);
    PgResult table =
        db.exec("SELECT c.oid, has_table_privilege(c.oid, 'INSERT') AND "
                "has_table_privilege(c.oid, 'UPDATE') AND has_table_privilege(c.oid, 'DELETE') AND "
                "NOT pg_is_in_recovery() AND current_setting('transaction_read_only') = 'off', "
                "to_regclass($2) IS NOT NULL FROM pg_class c WHERE c.oid = to_regclass($1)",
                {layout.table, db.identifier(lockTableName(name))});
    if (table.rows() == 0)
        throw engineError(Status::TableMissing, db.subject());
    layout.oid = static_cast<std::uint32_t>(table.int64(0, 0));
    layout.writable = table.boolean(0, 1);
    if (table.boolean(0, 2))
        layout.locks = db.identifier(lockTableName(name));
    // Columns and indexes in one round trip: the columns ('c') in their order, then the indexes.
    PgResult parts = db.exec(
        "SELECT 'c', attname, atttypmod::text, NULL::boolean, attnum FROM pg_attribute "
        "WHERE attrelid = $1 AND attnum > 0 AND NOT attisdropped "
        "UNION ALL SELECT 'i', ic.relname, a.attname::text, i.indisunique, 0 FROM pg_index i "
        "JOIN pg_class ic ON ic.oid = i.indexrelid "
        "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0] "
        "WHERE i.indrelid = $1 AND i.indnkeyatts = 1 AND i.indexprs IS NULL "
        "AND i.indpred IS NULL AND left(a.attname, 1) <> '_' ORDER BY 1, 5, 2",
        {std::to_string(layout.oid)});
    int indexesFrom = 0;
    while (indexesFrom < parts.rows() && parts.text(indexesFrom, 0) == "c")
        ++indexesFrom;
    readColumns(db, parts, indexesFrom, layout);
    readIndexes(parts, indexesFrom, layout);
    return layout;
}

void ServerSchema::addMissingIndexes(PgConnection& db, const std::string& name,
                                     ServerLayout& layout)
{
    if (layout.numberColumns.size() == layout.numberFields().size())
        return;
    const std::string oid = std::to_string(layout.oid);
    if (!ownedHere(db, layout))
        return;
    // Two owners opening the table at once: the lock lets one add the keys, and the other then
    // finds them added. Adding a stored column rewrites the table, once, with writers held back.
    PgTransaction transaction(db, PgTransaction::Kind::Write);
    db.execScript("LOCK TABLE " + layout.table + " IN SHARE ROW EXCLUSIVE MODE");
    std::vector<std::string> keys;
    std::string missing;
    for (int field : layout.numberFields()) {
        const std::string column = asciiLower(layout.fields[static_cast<size_t>(field)].name);
        keys.push_back(db.identifier(numberColumn(column)));
        PgResult found = db.exec("SELECT 1 FROM pg_attribute WHERE attrelid = $1 AND attname = $2 "
                                 "AND NOT attisdropped",
                                 {oid, numberColumn(column)});
        if (found.rows() == 0) {
            missing += "ALTER TABLE " + layout.table + " ADD COLUMN " +
                       numberColumnSql(db, column) + ";" + numberIndexSql(db, name, column);
        }
    }
    if (!missing.empty())
        db.execScript(missing);
    transaction.commit();
    layout.numberColumns = keys;
}

// Rows before `end` of `columns`: name, type modifier.
void ServerSchema::readColumns(PgConnection& db, const PgResult& columns, int end,
                               ServerLayout& layout)
{
    std::vector<std::string> names;
    for (int i = 0; i < end; ++i)
        names.push_back(columns.text(i, 1));
    for (int i = 0; i < end; ++i) {
        const std::string& column = names[static_cast<size_t>(i)];
        if (column.starts_with("_"))
            continue;
        // varchar(n) keeps n + 4 as its modifier; a column without a limit holds the usual size.
        std::int64_t modifier = columns.int64(i, 2);
        int size = modifier > 4 ? static_cast<int>(modifier - 4) : kPhoneBookFieldSize;
        layout.fields.push_back({upperCase(column), size});
        layout.columns.push_back(db.identifier(column));
        bool folded = std::find(names.begin(), names.end(), "_fold_" + column) != names.end();
        layout.foldColumns.push_back(folded ? db.identifier("_fold_" + column) : std::string());
        if (upperCase(column) == kKeyField)
            layout.keyField = static_cast<int>(layout.fields.size()) - 1;
    }
    if (layout.keyField < 0 || std::find(names.begin(), names.end(), "_id") == names.end())
        throw engineError(Status::NotATable, db.subject());
    for (int field : layout.numberFields()) {
        std::string key = numberColumn(asciiLower(layout.fields[static_cast<size_t>(field)].name));
        if (std::find(names.begin(), names.end(), key) != names.end())
            layout.numberColumns.push_back(db.identifier(key));
    }
}

// Rows from `first` of `indexes`: name, field, unique. Only indexes on one field of the phone
// book count: the record id's and the folded columns' are the engine's own.
void ServerSchema::readIndexes(const PgResult& indexes, int first, ServerLayout& layout)
{
    for (int i = first; i < indexes.rows(); ++i) {
        IndexInfo index;
        index.name = indexes.text(i, 1);
        index.fields = {upperCase(indexes.text(i, 2))};
        index.unique = indexes.boolean(i, 3);
        index.primary = index.unique && index.fields.front() == kKeyField;
        layout.indexes.push_back(std::move(index));
    }
}

} // namespace engine
