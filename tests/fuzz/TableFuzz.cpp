/*
 * Puts arbitrary bytes in place of the phone book file and drives a TTable over them as a user
 * would: moving, searching, editing, inserting and deleting. Each operation goes through attempt,
 * which turns a data layer error into false, so a refusal lets the sequence go on. After a refused
 * Open, Edit or Post, require checks that the table is in the state its callers rely on.
 */
#include "TableFuzz.h"
#include "PhoneBook.h"

#include "EDBEngineError.h"
#include "TTable.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// One private directory for the whole run; each input replaces the table file in it.
const fs::path& workDirectory()
{
    static const fs::path directory = [] {
        std::string pattern = (fs::temp_directory_path() / "pelinta-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        fs::path made = pattern;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(workDirectory(), ignored);
        });
        return made;
    }();
    return directory;
}

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz: broken rule: %s\n", what);
        std::abort();
    }
}

// Runs one operation; an error of the data layer or the engine is an answer, not a fault.
template <typename Operation> bool attempt(Operation&& operation)
{
    // Only EDatabaseError and types derived from it count as an answer; any other exception passes
    // through and ends the run.
    try {
        operation();
        return true;
    } catch (const EDatabaseError&) {
        return false;
    }
}

void typeInto(TTable& table, const std::string& suffix)
{
    // Appending to the text already there sends whatever the damaged file held back through the
    // setter. A refused value ends the loop, and the fields after it keep their text.
    for (const auto& field : table.Fields()) {
        std::string value = field->AsString() + suffix;
        field->SetAsString(value);
    }
}

void exercise(TTable& table)
{
    // The limits of 64 and 8 steps keep a damaged table whose end is never reached from looping
    // forever; refused moves count as steps too.
    for (int i = 0; i < 64 && !table.Eof(); ++i)
        attempt([&] { table.Next(); });
    attempt([&] { table.Last(); });
    for (int i = 0; i < 8 && !table.Bof(); ++i)
        attempt([&] { table.Prior(); });
    attempt([&] { table.First(); });

    for (const char* field : {"AD", "SOYAD", "TELEFON1"}) {
        // A braced list in a range-for needs one element type, hence the cast to int.
        for (TLocateOptions options : {0, loCaseInsensitive | loPartialKey, int(loPartialKey)}) {
            for (const char* text : {"a", "I", "\xC4\xB0s", "", "zzzzzz"})
                attempt([&] { table.Locate(field, text, options); });
        }
    }
    // FieldByName runs outside attempt, so the field and a current entry are made sure of first.
    if (table.FindField("AD") && !table.IsEmpty()) {
        std::string name = table.FieldByName("AD").AsString();
        attempt([&] { table.Locate("AD", name, 0); });
    }

    // A change of the current entry: a refused edit leaves browse state, a refused post keeps
    // the change pending.
    bool editing = attempt([&] { table.Edit(); });
    require(editing || table.State() == dsBrowse, "a refused Edit left browse state");
    if (editing) {
        attempt([&] { typeInto(table, "x"); });
        // Taken after typing, because this is the state a refused Post has to keep until Cancel.
        TDataSetState before = table.State();
        if (!attempt([&] { table.Post(); })) {
            require(table.State() == before, "a refused Post left its state");
            attempt([&] { table.Cancel(); });
        }
    }

    if (attempt([&] { table.Insert(); })) {
        attempt([&] { typeInto(table, "fuzz \xC3\xA7"); });
        if (!attempt([&] { table.Post(); })) {
            require(table.State() == dsInsert, "a refused Post of a new entry left insert state");
            attempt([&] { table.Cancel(); });
        }
    }
    attempt([&] { table.Refresh(); });
    attempt([&] { table.Delete(); });
    // Deletes while the new entry is still unposted, a different path from deleting a stored one.
    if (attempt([&] { table.Insert(); }))
        attempt([&] { table.Delete(); });
    attempt([&] { table.Last(); });
    attempt([&] { table.Delete(); });
    attempt([&] { table.Refresh(); });
    attempt([&] { table.Prior(); });
}

} // namespace

int fuzzTableFile(const std::uint8_t* data, std::size_t size)
{
    const fs::path& directory = workDirectory();
    std::error_code ignored;
    // A journal from the previous input could otherwise be applied to the new bytes.
    for (const char* name : {PhoneBook::TableName, "telefon.db-journal", "telefon.lck"})
        fs::remove(directory / name, ignored);
    {
        // The block closes the stream, so all the bytes are in the file before the table opens it.
        std::ofstream out(directory / PhoneBook::TableName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    TTable table;
    table.DatabaseName = directory.string();
    table.TableName = PhoneBook::TableName;
    table.IndexFieldNames = "AD";
    if (!attempt([&] { table.Open(); })) {
        // A refused opening is a normal result for arbitrary bytes, but the table must then be
        // inactive.
        require(!table.Active(), "a refused opening left the table open");
        return 0;
    }
    exercise(table);
    table.Close();
    return 0;
}
