#include "StoreExport.h"

#include "CsvWriter.h"
#include "Store.h"

#include <functional>
#include <optional>

namespace exchange {
namespace {

Contact contactOf(const engine::Row& row, const std::vector<int>& columns)
{
    auto value = [&](size_t i) {
        return columns[i] >= 0 ? row.values[static_cast<size_t>(columns[i])] : std::string();
    };
    return {value(0), value(1), value(2), value(3), {}};
}

} // namespace

std::size_t StoreExport::run(engine::Store& store, std::ostream& out, Kind kind,
                             VCardWriter::Version version)
{
    std::vector<int> columns;
    for (const char* name : {"AD", "SOYAD", "TELEFON1", "TELEFON2"})
        columns.push_back(store.fieldIndex(name));
    std::optional<VCardWriter> vcards;
    std::optional<CsvWriter> csv;
    if (kind == Kind::VCard)
        vcards.emplace(out, version);
    else
        csv.emplace(out);
    std::size_t written = 0;
    store.scan([&](const engine::Row& row) {
        Contact contact = contactOf(row, columns);
        if (vcards)
            vcards->write(contact);
        else
            csv->write(contact);
        ++written;
    });
    return written;
}

} // namespace exchange
