#pragma once

#include <optional>
#include <string_view>

namespace exchange {

enum class Format { VCard, Csv, Paradox };

// "vcard", "csv", "paradox"; and back, nullopt for any other word.
std::string_view formatName(Format format);
std::optional<Format> formatNamed(std::string_view name);

} // namespace exchange
