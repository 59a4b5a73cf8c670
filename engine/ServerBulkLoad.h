#pragma once

// Many writes to a server table in one transaction: imports and generated tables. Nothing is
// visible to others before commit(); a key violation, or any other failure, ends the load with
// nothing stored.
#include "PgTransaction.h"
#include "Store.h"

namespace engine {

class ServerStore;

class ServerBulkLoad : public BulkLoad {
public:
    explicit ServerBulkLoad(ServerStore& store);
    ~ServerBulkLoad() override;

    bool contains(const std::string& firstName) override;
    void insert(std::vector<std::string> values) override;
    void replace(std::vector<std::string> values) override;
    void commit() override;

private:
    ServerStore& m_store;
    PgTransaction m_transaction;
};

} // namespace engine
