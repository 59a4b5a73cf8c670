#pragma once

// Many writes to a server table in one transaction: imports and generated tables. Nothing is
// visible to others before commit(); a key violation, or any other failure, ends the load with
// nothing stored.
//
// New entries travel in batches of kBatchRows, one statement each, so that a million entries do
// not cost a million round trips. A first name given twice to the load is refused at once; one
// that clashes with an entry stored before is refused when its batch is sent, by a later insert
// or by commit().
#include "PgTransaction.h"
#include "Store.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace engine {

class ServerStore;

class ServerBulkLoad : public BulkLoad {
public:
    static constexpr size_t kBatchRows = 1000;

    explicit ServerBulkLoad(ServerStore& store);
    ~ServerBulkLoad() override;

    bool contains(const std::string& firstName) override;
    void insert(std::vector<std::string> values) override;
    void replace(std::vector<std::string> values) override;
    void commit() override;

private:
    std::string preparedKey(const std::string& firstName) const;
    void sendBatch();

    ServerStore& m_store;
    PgTransaction m_transaction;
    std::vector<std::vector<std::string>> m_batch; // prepared values, not sent yet
    std::unordered_set<std::string> m_batchKeys;
    std::string m_insertSql; // for a full batch
};

} // namespace engine
