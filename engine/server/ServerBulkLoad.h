#pragma once

// Many writes to a server table in one transaction: imports and generated tables. Nothing is
// visible to others before commit(); a key violation, or any other failure, ends the load with
// nothing stored.
//
// New entries travel in batches of kBatchRows, one statement each, so that a million entries do
// not cost a million round trips. Asking whether a first name is stored costs a round trip for
// the first kLookupsBeforeLoadingKeys names; then every stored first name is read at once and
// the rest are answered from memory (the key's collation is deterministic: equal is identical). A
// first name given twice to the load is refused at once; one that clashes with an entry stored
// before is refused when its batch is sent, by a later insert or by commit().
#include "PgTransaction.h"
#include "Store.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace engine {

class ServerStore;

class ServerBulkLoad : public BulkLoad {
public:
    static constexpr size_t kBatchRows = 1000;
    static constexpr size_t kLookupsBeforeLoadingKeys = 100;

    explicit ServerBulkLoad(ServerStore& store);
    ~ServerBulkLoad() override;

    bool contains(const std::string& firstName) override;
    void insert(std::vector<std::string> values) override;
    void replace(std::vector<std::string> values) override;
    void commit() override;

private:
    std::string preparedKey(const std::string& firstName) const;
    bool isStored(const std::string& key);
    void sendBatch();

    ServerStore& m_store;
    PgTransaction m_transaction;
    std::vector<std::vector<std::string>> m_batch; // prepared values, not sent yet
    std::unordered_set<std::string> m_batchKeys;
    size_t m_lookups = 0;
    // Every first name stored, this load's sent batches included, once read.
    std::optional<std::unordered_set<std::string>> m_storedKeys;
    std::string m_insertSql; // for a full batch
};

} // namespace engine
