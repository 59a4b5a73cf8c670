#pragma once

// The files of one import, read and checked before the phone book hears of any entry, within
// limits that keep a crafted file from taking the machine's memory:
//
//  * Every file's bytes are read into memory, no more than ImportLimits::maxBytes for all the
//    files together; a file that would go past the limit is refused before it is read when its
//    size is known.
//  * Every file is then read through to its end and its entries counted, but not kept: a
//    malformed file, or more than ImportLimits::maxEntries entries in all, is refused here.
//  * replay() reads the files again from memory, handing on each entry as it is read, and lets
//    each file go once read.
//
// So an import takes about the files' size in memory, and little more, however many entries
// they hold; the readers' own bounds (CsvParser, ContentLineReader, VCardReader) keep any one
// row or card small.
#include "ContactFileReader.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace exchange {

struct ImportLimits {
    // A real address book's export of a few hundred megabytes fits, with room to spare: 1 GiB
    // of vCards is some seven million entries, of CSV some twenty million.
    static constexpr std::uintmax_t kMaxBytes = std::uintmax_t{1} << 30;
    static constexpr std::size_t kMaxEntries = 10'000'000;

    std::uintmax_t maxBytes = kMaxBytes;  // of all the files together
    std::size_t maxEntries = kMaxEntries; // in all the files together
};

class ImportFiles {
public:
    // Throws ExchangeError for a file that cannot be read or is malformed, and for files past a
    // limit.
    ImportFiles(const std::vector<std::filesystem::path>& files, const ReadOptions& options,
                const ImportLimits& limits);

    // The entries the files hold, in all.
    std::size_t entries() const { return m_entries; }
    // What the readers noticed, in file order.
    std::vector<Notice>& notices() { return m_notices; }

    // Reads the files again, handing each entry to `onContact` in file order. Once only: each
    // file's bytes are let go as soon as it is read, before the phone book's commit needs
    // memory of its own.
    void replay(const std::function<void(Contact&)>& onContact);

private:
    struct File {
        std::string name;
        std::string bytes;
        ReadOptions options; // the format told from the content at the first reading
    };

    std::vector<File> m_files;
    std::size_t m_entries = 0;
    std::vector<Notice> m_notices;
};

} // namespace exchange
