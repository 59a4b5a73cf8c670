#include "StoreImport.h"

#include "Store.h"

#include <memory>

namespace exchange {
namespace {

// The importer's view of a bulk load: values go in the store's own field order.
class BulkLoadSink : public PhoneBookSink {
public:
    BulkLoadSink(engine::Store& store, engine::BulkLoad& load) : m_load(load)
    {
        for (std::string_view name : engine::kPhoneBookFields)
            m_columns.push_back(store.fieldIndex(name));
        m_width = store.fields().size();
    }

    bool hasFirstName(const std::string& ad) override { return m_load.contains(ad); }
    void add(const Contact& contact) override { m_load.insert(values(contact)); }
    void replace(const Contact& contact) override { m_load.replace(values(contact)); }

private:
    std::vector<std::string> values(const Contact& contact) const
    {
        std::vector<std::string> row(m_width);
        const std::string* fields[] = {&contact.ad, &contact.soyad, &contact.telefon1,
                                       &contact.telefon2};
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i] >= 0)
                row[static_cast<size_t>(m_columns[i])] = *fields[i];
        }
        return row;
    }

    engine::BulkLoad& m_load;
    std::vector<int> m_columns; // store field of AD, SOYAD, TELEFON1, TELEFON2; -1 when absent
    size_t m_width = 0;
};

} // namespace

ImportSummary StoreImport::run(engine::Store& store,
                               const std::vector<std::filesystem::path>& files,
                               const ImportOptions& options)
{
    // Every file is read and checked, within the limits, before the store is touched: the write
    // lock is then held only as long as the writing takes. The entries are then read again from
    // memory, one at a time, straight into the bulk load.
    ImportFiles read(files, options.read, options.limits);
    std::unique_ptr<engine::BulkLoad> load = store.startBulkLoad();
    BulkLoadSink sink(store, *load);
    Importer importer(sink, options);
    ImportSummary summary = importer.importFrom(read);
    load->commit();
    return summary;
}

} // namespace exchange
