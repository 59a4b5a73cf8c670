#pragma once

// Where a phone book lives: a table file in a directory, or a table on a PostgreSQL server
// reached with a libpq connection string. Programs that may work on either ask here.
#include "Store.h"

#include <filesystem>
#include <memory>
#include <string>

namespace engine {

class PasswordList;

class StoreLocation {
public:
    static StoreLocation directory(std::filesystem::path path);
    static StoreLocation server(std::string conninfo);
    // A connection string when the text is a postgres:// or postgresql:// URI, or has a "="
    // and does not start like a path ("/" or "."); a directory otherwise.
    static StoreLocation parse(const std::string& text);

    bool onServer() const { return !m_conninfo.empty(); }
    const std::filesystem::path& directoryPath() const { return m_directory; }
    const std::string& conninfo() const { return m_conninfo; }

    // The table of the file `fileName` (e.g. telefon.db); on a server, the table named after the
    // file without its extension.
    // A server that asks for a password is offered `passwords` after libpq's own means.
    std::unique_ptr<Store> open(const std::string& fileName, OpenOptions options = {},
                                PasswordList* passwords = nullptr) const;
    void create(const std::string& fileName, const std::vector<FieldInfo>& fields,
                PasswordList* passwords = nullptr) const;
    // Removes a table this program has just created and failed to fill. Never throws: the
    // failure that led here is the one to report; false when the table may still be there.
    bool remove(const std::string& fileName) const;
    // Names the table in messages; never shows a password.
    std::string describe(const std::string& fileName) const;

    static std::string serverTableName(const std::string& fileName);

private:
    std::filesystem::path m_directory;
    std::string m_conninfo;
};

} // namespace engine
