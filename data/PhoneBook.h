#pragma once

// The one phone book that the program, the table tool and the tests work on: its file, its
// fields and where it lives. Everything that makes, opens or looks for the phone book asks here.
#include "Store.h"
#include "TFieldDef.h"
#include "TIndexDef.h"

#include <filesystem>
#include <string>
#include <vector>

class TTable;

class PhoneBook {
public:
    static constexpr const char* TableName = "telefon.db";
    static constexpr const char* KeyField = engine::kKeyField.data();

    // The engine's phone book fields (PhoneBookFields.h): AD, SOYAD, TELEFON1, TELEFON2, text of
    // at most 100 characters, none required.
    static const TFieldDefs& FieldDefs();
    // The same fields as the engine takes them, for making a table without a TTable.
    static std::vector<engine::FieldInfo> StoreFields();
    // The unique, case-sensitive primary index on AD.
    static const TIndexDefs& IndexDefs();

    // $XDG_DATA_HOME/Pelinta when XDG_DATA_HOME is an absolute path (the XDG base-directory rules
    // say to ignore a relative one), else $HOME/.local/share/Pelinta; empty when neither is set.
    static std::filesystem::path DataDirectory(const char* xdgDataHome, const char* home);
    // The same, read from the environment; throws EDatabaseError when it gives no directory.
    static std::filesystem::path DataDirectory();

    // The libpq connection string of the server that holds the phone book: `database` (the
    // variable PELINTA_DATABASE) when set, else the first line of Pelinta/database in the
    // user's configuration directory ($XDG_CONFIG_HOME when absolute, else $HOME/.config).
    // Empty when neither names one: the phone book is then the file in the data directory.
    static std::string ServerConnection(const char* database, const char* xdgConfigHome,
                                        const char* home);
    // The same, read from the environment.
    static std::string ServerConnection();

    // Gives `table` the phone book's settings for the table file in `directory`.
    static void Configure(TTable& table, const std::filesystem::path& directory);
    // The same for the phone book the environment names: on its server, or in the data directory.
    static void ConfigureFromEnvironment(TTable& table);
    // Makes an empty phone book in `directory` (file mode 0600); never overwrites anything.
    static void Create(const std::filesystem::path& directory);
};
