#pragma once

// Writes every entry of a phone book store, in first-name order, as vCards or CSV.
#include "VCardWriter.h"

#include <cstddef>
#include <iosfwd>

namespace engine {
class Store;
}

namespace exchange {

class StoreExport {
public:
    enum class Kind { VCard, Csv };

    // Returns the number of entries written.
    static std::size_t run(engine::Store& store, std::ostream& out, Kind kind,
                           VCardWriter::Version version = VCardWriter::Version::V4_0);
};

} // namespace exchange
