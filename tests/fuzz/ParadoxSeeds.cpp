// Writes the Paradox fuzz seeds into the directory given: small tables made by pxlib's own writer
// in the layouts an old phone book may have. make-corpus.sh runs it and cuts a few of them short.
#include "ParadoxFixture.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Records = std::vector<std::vector<std::string>>;

Records recordsIn(const std::vector<std::vector<std::string>>& utf8, int codePage)
{
    Records records;
    for (const std::vector<std::string>& entry : utf8) {
        std::vector<std::string> values;
        for (const std::string& value : entry)
            values.push_back(inCodePage(value, codePage));
        records.push_back(values);
    }
    return records;
}

const std::vector<std::vector<std::string>> kEntries = {
    {"Ayşe", "Yılmaz", "0532 111 22 33", ""},
    {"İsmail", "Çağlar", "(0312) 444 55 66", "0505 000 11 22"},
    {"Deniz", "Öztürk", "0216 123 45 67", ""},
    {"", "Güneş", "0242 000 00 00", ""},
};

void write(const std::filesystem::path& directory, const std::string& name, ParadoxTable table)
{
    table.write(directory / name);
    std::printf("%s\n", name.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];

    ParadoxTable table;
    table.records = recordsIn(kEntries, 1254);
    write(out, "telefon-1254.db", table);

    table.codePage = 857;
    table.records = recordsIn(kEntries, 857);
    write(out, "telefon-857.db", table);

    table = {};
    write(out, "telefon-empty.db", table);

    // Enough records for a second data block, then some deleted.
    table.records.clear();
    for (int i = 0; i < 14; ++i)
        table.records.push_back({"Ki\xFEi " + std::to_string(i), "Soyad", std::to_string(i), ""});
    table.deleted = {1, 5};
    write(out, "telefon-two-blocks.db", table);

    // Fields in another order and size, one the phone book has no place for, one missing.
    table = {};
    table.fields = {
        {"SOYAD", 0x01, 20}, {"AD", 0x01, 30}, {"NOT", 0x01, 10}, {"TELEFON1", 0x01, 15}};
    table.records = {{"Kaya", "Ali", "x", "0212"}, {"Tan", "Veli", "", "1"}};
    write(out, "other-layout.db", table);

    // A number field among the text ones.
    table = {};
    table.fields = {{"AD", 0x01, 100}, {"SIRA", 0x03, 2}, {"TELEFON1", 0x01, 100}};
    table.records = {{"Can", "", "0312"}};
    write(out, "number-field.db", table);
    return 0;
}
