#include "StoreLocation.h"

#include "PgConnection.h"
#include "ServerSchema.h"
#include "ServerStore.h"
#include "TableFile.h"

namespace engine {

StoreLocation StoreLocation::directory(std::filesystem::path path)
{
    StoreLocation location;
    location.m_directory = std::move(path);
    return location;
}

StoreLocation StoreLocation::server(std::string conninfo)
{
    StoreLocation location;
    location.m_conninfo = std::move(conninfo);
    return location;
}

// URIs are tested first because they may hold no "=" at all. "host=db dbname=book" becomes a
// server, while "./a=b" stays a directory because of its leading dot.
StoreLocation StoreLocation::parse(const std::string& text)
{
    if (text.starts_with("postgresql://") || text.starts_with("postgres://"))
        return server(text);
    bool pathLike = text.starts_with("/") || text.starts_with(".");
    if (!pathLike && text.find('=') != std::string::npos)
        return server(text);
    return directory(text);
}

std::string StoreLocation::serverTableName(const std::string& fileName)
{
    return std::filesystem::path(fileName).stem().string();
}

std::unique_ptr<Store> StoreLocation::open(const std::string& fileName, OpenOptions options,
                                           PasswordList* passwords) const
{
    if (onServer())
        return ServerStore::open(m_conninfo, serverTableName(fileName), options, passwords);
    return TableFile::open(m_directory, fileName, options);
}

void StoreLocation::create(const std::string& fileName, const std::vector<FieldInfo>& fields,
                           PasswordList* passwords) const
{
    if (onServer())
        ServerStore::create(m_conninfo, serverTableName(fileName), fields, passwords);
    else
        TableFile::create(m_directory, fileName, fields);
}

bool StoreLocation::remove(const std::string& fileName) const
{
    try {
        if (onServer()) {
            PgConnection db(m_conninfo);
            std::string table = serverTableName(fileName);
            db.execScript("DROP TABLE IF EXISTS " + db.identifier(table) + ", " +
                          db.identifier(ServerSchema::lockTableName(table)) +
                          "; DROP FUNCTION IF EXISTS " + db.identifier(table + "_nfc") + "();");
            return true;
        }
        std::error_code error;
        std::filesystem::remove(m_directory / fileName, error);
        return !error;
    } catch (...) {
        return false;
    }
}

std::string StoreLocation::describe(const std::string& fileName) const
{
    if (!onServer())
        return (m_directory / fileName).string();
    try {
        return ServerStore::open(m_conninfo, serverTableName(fileName), {true, false})
            ->description();
    } catch (...) {
        // The connection string stays out of this text, as it may hold a password.
        return "table " + serverTableName(fileName) + " on the server";
    }
}

} // namespace engine
