#pragma once

// Writes every entry of a phone book store, in first-name order, as vCards or CSV: to a stream,
// or to a file that appears whole or not at all and that only its owner may read (ExportFile).
#include "CsvWriter.h"
#include "VCardWriter.h"

#include <cstddef>
#include <filesystem>
#include <iosfwd>

namespace engine {
class Store;
}

namespace exchange {

class StoreExport {
public:
    enum class Kind { VCard, Csv };

    struct Options {
        Kind kind = Kind::VCard;
        VCardWriter::Version version = VCardWriter::Version::V4_0;
        VCardWriter::NumberKinds numberKinds;
        // CSV values that a spreadsheet would take for formulas are guarded by an apostrophe,
        // unless Raw (CsvWriter).
        CsvWriter::Values csvValues = CsvWriter::Values::Guarded;
    };

    // Each returns the number of entries written.
    static std::size_t run(engine::Store& store, std::ostream& out, Kind kind,
                           VCardWriter::Version version = VCardWriter::Version::V4_0);
    static std::size_t run(engine::Store& store, std::ostream& out, const Options& options);
    // The target is replaced only once every entry is written and on the disk; any failure, of
    // the store's scan (a server lost mid-way) or of the writing, leaves it as it was and no
    // temporary file behind.
    static std::size_t toFile(engine::Store& store, const std::filesystem::path& target,
                              const Options& options);
};

} // namespace exchange
