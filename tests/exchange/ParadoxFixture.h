#pragma once

// Paradox tables for tests, written by pxlib's own writer: the phone book's layout (alpha
// fields of 100 characters) unless told otherwise, records given as raw bytes in the table's
// code page.
#include <filesystem>
#include <string>
#include <vector>

struct ParadoxField {
    std::string name;
    char type; // pxfAlpha, pxfShort ...
    int size;
};

struct ParadoxTable {
    int codePage = 1254;
    std::vector<ParadoxField> fields = {
        {"AD", 0x01, 100}, {"SOYAD", 0x01, 100}, {"TELEFON1", 0x01, 100}, {"TELEFON2", 0x01, 100}};
    std::vector<std::vector<std::string>> records; // alpha values, one per field
    std::vector<int> deleted;                      // record numbers (from 0) deleted after writing

    // Writes the table to `file` and returns its bytes.
    std::string write(const std::filesystem::path& file) const;
};

// Text in Windows-1254 or code page 857, from UTF-8, for record values.
std::string inCodePage(const std::string& utf8, int codePage);
