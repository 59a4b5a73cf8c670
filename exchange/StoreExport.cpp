#include "StoreExport.h"

#include "EntryUid.h"
#include "ExportFile.h"
#include "Store.h"

#include <map>
#include <optional>

namespace exchange {
namespace {

// `columns` holds the row index of each phone book field, in Contact's order; a negative index
// gives an empty text.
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
    Options options;
    options.kind = kind;
    options.version = version;
    return run(store, out, options);
}

std::size_t StoreExport::run(engine::Store& store, std::ostream& out, const Options& options)
{
    std::vector<int> columns;
    for (std::string_view name : engine::kPhoneBookFields)
        columns.push_back(store.fieldIndex(name));
    std::optional<VCardWriter> vcards;
    std::optional<CsvWriter> csv;
    if (options.kind == Kind::VCard)
        vcards.emplace(out, options.version, options.numberKinds);
    else
        csv.emplace(out, options.csvValues);
    // A synced entry's card keeps the UID it has on the address book, so that a program that
    // reads both knows them for one person; any other entry gets one made from its own.
    std::map<std::int64_t, std::string> syncedUids;
    if (vcards)
        syncedUids = store.syncedCardUids();
    std::size_t written = 0;
    store.scan([&](const engine::Row& row) {
        Contact contact = contactOf(row, columns);
        if (vcards) {
            const auto synced = syncedUids.find(row.id);
            vcards->write(contact, synced != syncedUids.end()
                                       ? synced->second
                                       : EntryUid::make("export", row.id, contact.ad));
        } else {
            csv->write(contact);
        }
        ++written;
    });
    return written;
}

std::size_t StoreExport::toFile(engine::Store& store, const std::filesystem::path& target,
                                const Options& options)
{
    ExportFile file(target);
    const std::size_t written = run(store, file.stream(), options);
    // Reached only when run() returned normally; an exception leaves the file uncommitted.
    file.commit();
    return written;
}

} // namespace exchange
