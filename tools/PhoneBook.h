#pragma once

// The phone book's table: its file name in the data directory and the fields it is made with.
#include "TableFile.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tools {

inline constexpr const char* kPhoneBookFile = "telefon.db";

inline std::vector<engine::FieldInfo> phoneBookFields()
{
    return {{"AD", 100}, {"SOYAD", 100}, {"TELEFON1", 100}, {"TELEFON2", 100}};
}

// $XDG_DATA_HOME/Pelinta, or ~/.local/share/Pelinta; empty when neither is usable. A relative
// XDG_DATA_HOME is ignored, as the XDG base directory rules ask.
inline std::filesystem::path defaultDataDirectory(const char* xdgDataHome, const char* home)
{
    if (xdgDataHome && *xdgDataHome == '/')
        return std::filesystem::path(xdgDataHome) / "Pelinta";
    if (home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "Pelinta";
    return {};
}

} // namespace tools
