#pragma once

// Reads a contacts file of any supported format: vCard, CSV or a Paradox table,
// told from the content unless the caller names the format.
#include "CsvOptions.h"
#include "Format.h"
#include "ReadResult.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace exchange {

struct ReadOptions {
    std::optional<Format> format; // nullopt: from the content
    CsvOptions csv;
};

class ContactFileReader {
public:
    // Far beyond any phone book (a million vCards take about 150 MB), and a bound on the memory
    // one file may take.
    static constexpr std::uintmax_t kMaxFileSize = std::uintmax_t{1} << 30;

    // Throws ExchangeError when the file cannot be read or is malformed.
    static ReadResult read(const std::filesystem::path& file, const ReadOptions& options = {});
    // The same for bytes already in memory; `fileName` is for messages.
    static ReadResult read(std::string_view bytes, const std::string& fileName,
                           const ReadOptions& options = {});
    // The same, each entry handed on as it is read rather than kept.
    static void read(std::string_view bytes, const std::string& fileName,
                     const ReadOptions& options, ReadHandler& handler);

    // The bytes of `file`. A file of more than `maxBytes` is refused with ExchangeError saying
    // `tooLarge`, before it is read when its size is known, else as soon as it has more.
    static std::string contentsOf(const std::filesystem::path& file, std::uintmax_t maxBytes,
                                  const std::string& tooLarge);
};

} // namespace exchange
