/*
 * Decides where the phone book lives and gives a TTable the matching settings. The overloads that
 * take strings hold the lookup rules and the ones without arguments feed them from the
 * environment. ConfigureFromEnvironment asks for a server first and turns to the data directory
 * only when there is none. The field and index definitions are built once and shared by later
 * callers.
 */
#include "PhoneBook.h"

#include "Exception.h"
#include "TTable.h"

#include <cstdlib>
#include <fstream>

namespace {

const std::string kUnreadableSettingMessage = "Cannot read the phone book's server setting: ";
const char* const kNoDataDirectoryMessage =
    "Cannot find the phone book's directory: neither XDG_DATA_HOME nor HOME is set";

} // namespace

const TFieldDefs& PhoneBook::FieldDefs()
{
    static const TFieldDefs defs = [] {
        TFieldDefs made;
        for (std::string_view name : engine::kPhoneBookFields)
            made.push_back({std::string(name), engine::kPhoneBookFieldSize, false});
        return made;
    }();
    return defs;
}

std::vector<engine::FieldInfo> PhoneBook::StoreFields()
{
    std::vector<engine::FieldInfo> fields;
    for (const TFieldDef& def : FieldDefs())
        fields.push_back({def.Name, def.Size});
    return fields;
}

const TIndexDefs& PhoneBook::IndexDefs()
{
    static const TIndexDefs defs = {{"", KeyField, ixPrimary | ixUnique}};
    return defs;
}

std::filesystem::path PhoneBook::DataDirectory(const char* xdgDataHome, const char* home)
{
    // A relative or empty value fails the leading slash test and falls through to `home`.
    if (xdgDataHome && *xdgDataHome == '/')
        return std::filesystem::path(xdgDataHome) / "Pelinta";
    if (home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "Pelinta";
    return {};
}

std::filesystem::path PhoneBook::DataDirectory()
{
    std::filesystem::path directory =
        DataDirectory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (directory.empty())
        throw EDatabaseError(kNoDataDirectoryMessage);
    return directory;
}

std::string PhoneBook::ServerConnection(const char* database, const char* xdgConfigHome,
                                        const char* home)
{
    if (database && *database)
        return database;
    std::filesystem::path config;
    if (xdgConfigHome && *xdgConfigHome == '/')
        config = std::filesystem::path(xdgConfigHome);
    else if (home && *home)
        config = std::filesystem::path(home) / ".config";
    else
        return {};
    // A setting that is there but cannot be read must not quietly give another phone book.
    const std::filesystem::path setting = config / "Pelinta" / "database";
    std::error_code ignored;
    if (!std::filesystem::exists(setting, ignored))
        return {};
    std::ifstream file(setting);
    std::string line;
    // Opening a directory as a stream can succeed on some platforms, hence the separate test. An
    // empty file is no error: getline then fails at end of file without setting bad(), and the
    // result is an empty string.
    if (std::filesystem::is_directory(setting, ignored) || !file ||
        (!std::getline(file, line) && file.bad()))
        throw EDatabaseError(kUnreadableSettingMessage + setting.string());
    // Strips a CR LF ending and stray blanks, so "host=db \r" becomes "host=db"; a line of blanks
    // alone becomes empty and counts as no server.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

std::string PhoneBook::ServerConnection()
{
    return ServerConnection(std::getenv("PELINTA_DATABASE"), std::getenv("XDG_CONFIG_HOME"),
                            std::getenv("HOME"));
}

void PhoneBook::ConfigureFromEnvironment(TTable& table)
{
    // With a server named, DataDirectory() is not called, so a missing home directory raises no
    // error in that case.
    std::string conninfo = ServerConnection();
    if (conninfo.empty()) {
        Configure(table, DataDirectory());
        return;
    }
    // Configure clears ServerConnection, so the connection string has to be assigned after it.
    Configure(table, {});
    table.ServerConnection = conninfo;
}

void PhoneBook::Configure(TTable& table, const std::filesystem::path& directory)
{
    table.DatabaseName = directory.string();
    // A table configured for a server earlier would otherwise keep that connection.
    table.ServerConnection.clear();
    table.TableName = TableName;
    table.IndexFieldNames = KeyField;
    table.FieldDefs = FieldDefs();
    table.IndexDefs = IndexDefs();
}

void PhoneBook::Create(const std::filesystem::path& directory)
{
    TTable table;
    Configure(table, directory);
    table.CreateTable();
}
