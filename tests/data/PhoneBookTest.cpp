#include "PhoneBook.h"
#include "Exception.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

// The phone book is on a server when PELINTA_DATABASE, or else the first line of the user's
// Pelinta/database configuration file, names one; otherwise it is the file, as always.
TEST(PhoneBookServerConnection, ComesFromTheVariableThenTheConfigurationFile)
{
    TempDir home;
    std::filesystem::create_directories(home / ".config/Pelinta");
    std::filesystem::create_directories(home / "xdg/Pelinta");
    std::ofstream(home / ".config/Pelinta/database") << "host=home dbname=rehber\r\nignored\n";
    std::ofstream(home / "xdg/Pelinta/database") << "postgresql://xdg/rehber\n";
    const std::string xdg = (home / "xdg").string();
    struct Case {
        const char* database;
        const char* xdgConfigHome;
        std::string expected;
    } cases[] = {
        {"host=env", xdg.c_str(), "host=env"},
        {"", xdg.c_str(), "postgresql://xdg/rehber"},
        {nullptr, "relative/ignored", "host=home dbname=rehber"},
        {nullptr, nullptr, "host=home dbname=rehber"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneBook::ServerConnection(c.database, c.xdgConfigHome, home.str().c_str()),
                  c.expected);

    TempDir bare;
    EXPECT_EQ(PhoneBook::ServerConnection(nullptr, nullptr, bare.str().c_str()), "");
    EXPECT_EQ(PhoneBook::ServerConnection(nullptr, nullptr, nullptr), "");
    std::ofstream(home / "xdg/Pelinta/database"); // there, but empty: no server
    EXPECT_EQ(PhoneBook::ServerConnection(nullptr, xdg.c_str(), nullptr), "");

    // A setting that cannot be read is an error, not a quiet switch to the file.
    std::filesystem::remove(home / "xdg/Pelinta/database");
    std::filesystem::create_directory(home / "xdg/Pelinta/database");
    EXPECT_THROW(PhoneBook::ServerConnection(nullptr, xdg.c_str(), nullptr), EDatabaseError);
}
