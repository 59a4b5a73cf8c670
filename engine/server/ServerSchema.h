#pragma once

// The phone book's table on a PostgreSQL server.
//
// The fields are columns of type varchar(size), named in lower case as unquoted SQL names are,
// so that `psql` users write `UPDATE telefon SET telefon1 = ...` as they would anywhere; the
// engine gives them back in the phone book's upper case. Besides the fields:
//   _id          the record id, from an identity sequence;
//   _fold_soyad  the case-folded surname (pelinta_fold), a stored generated column with an
//                index in byte order: the server folds every row itself, whoever writes it, so
//                that case-ignoring prefix searches find rows written with plain SQL;
//   _number_telefon1, _number_telefon2  each number's key (PhoneNumberKey), stored generated
//                columns with an index each, likewise: made with the table, and added to a
//                table made before them by the first program its owner opens it with.
// Beside it, the table `<name>_locks` holds the record locks as leases (see
// ServerStore::lockRecord): one row per record being edited, naming its holder (and the role it
// connected as, for the administrator) and when the lease runs out. Row-level security lets only
// roles that may update the phone book see or touch its rows, and every role is granted the
// statements on it, so that a role given the phone book's rights alone can lock. A table made
// before it gets it when its owner first opens it writable. AD has the server's ICU Turkish
// collation "tr-x-icu" and a unique index on it, which also serves the case-ignoring prefix search
// on AD (see ServerStore::firstWithKeyPrefix). The collation is deterministic: texts that ICU ranks
// equal are ordered by their bytes, which in UTF-8 is code-point order, so the order is total and
// unique means identical. A trigger brings every field to NFC before it is stored, so plain SQL
// cannot store a second, visually identical name.
#include "FieldLayout_p.h"
#include "PgResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class PgConnection;

// The field names are in the phone book's upper case.
struct ServerLayout : FieldLayout {
    std::string table;                    // quoted identifier
    std::uint32_t oid = 0;                // the table's object id, for its record locks
    std::vector<std::string> columns;     // quoted identifiers, one per field
    std::vector<std::string> foldColumns; // quoted identifier per field, empty when not folded
    // The number keys' columns (quoted), one per number field when the table has them.
    std::vector<std::string> numberColumns;
    // The lock table's quoted identifier, empty while the table has none.
    std::string locks;
    // The role may insert, update and delete, on a server that accepts writes.
    bool writable = false;
    // True for rows with a number whose key (PhoneNumberKey) is parameter $1.
    std::string numberCondition() const;
    const std::string& keyColumn() const { return columns[static_cast<size_t>(keyField)]; }
};

class ServerSchema {
public:
    // Makes the table `name` with the given fields; refuses one that exists (TableExists).
    static void create(PgConnection& db, const std::string& name,
                       const std::vector<FieldInfo>& fields);
    // Reads the table's layout; TableMissing when there is none, NotATable without AD.
    static ServerLayout read(PgConnection& db, const std::string& name);
    // Adds the number keys and their indexes to an older table, when this role owns it.
    static void addMissingIndexes(PgConnection& db, const std::string& name, ServerLayout& layout);
    // Adds the lock table to an older table, when this role owns it.
    static void addMissingLockTable(PgConnection& db, const std::string& name,
                                    ServerLayout& layout);
    // The lock table's name for the phone book `name`.
    static std::string lockTableName(const std::string& name) { return name + "_locks"; }

private:
    static bool ownedHere(PgConnection& db, const ServerLayout& layout);
    static void makeLockTable(PgConnection& db, const std::string& name);
    static void readColumns(PgConnection& db, const PgResult& columns, int end,
                            ServerLayout& layout);
    static void readIndexes(const PgResult& indexes, int first, ServerLayout& layout);
};

} // namespace engine
