#pragma once

// Many writes to a table file in one transaction: imports and generated tables.
//
// Into an empty table the engine's own indexes are dropped first and built once at commit():
// SQLite sorts their keys in one pass and packs the pages full, where a million inserts in key
// order would touch index pages at random and leave them part empty. The unique index on AD stays
// throughout, so duplicates are refused as they come.
#include "SqliteTransaction.h"
#include "Store.h"

#include <memory>

namespace engine {

class SqliteStatement;
class TableFile;

class TableBulkLoad : public BulkLoad {
public:
    explicit TableBulkLoad(TableFile& file);
    ~TableBulkLoad() override;

    bool contains(const std::string& firstName) override;
    void insert(std::vector<std::string> values) override;
    void replace(std::vector<std::string> values) override;
    void commit() override;

private:
    std::optional<std::int64_t> idOf(const std::string& firstName);
    void buildIndexes();

    TableFile& m_file;
    SqliteTransaction m_transaction;
    std::unique_ptr<SqliteStatement> m_find;
    bool m_indexesDropped = false;
};

} // namespace engine
