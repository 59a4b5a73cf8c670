#pragma once

// An import into a phone book store: the files are read and checked first, within the limits of
// options.limits (ImportFiles), then every entry is written in one bulk load, committed only when
// all went well. A malformed file, files past a limit, a failing disk or any other error leaves
// the phone book exactly as it was.
#include "Importer.h"

namespace engine {
class Store;
}

namespace exchange {

class StoreImport {
public:
    static ImportSummary run(engine::Store& store, const std::vector<std::filesystem::path>& files,
                             const ImportOptions& options);
};

} // namespace exchange
