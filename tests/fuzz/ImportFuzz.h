#pragma once

// One import of untrusted bytes into a real phone book, checked as a whole. Each run writes the
// bytes to a file in a private temporary directory, puts back a phone book holding a few known
// entries, and imports the file through StoreImport, as the program does. Then:
//   - when the import fails with the importer's or the engine's error, the book must hold exactly
//     the entries it held before, ids and values unchanged;
//   - when it succeeds, the book must have grown by the entries the summary says were added,
//     keep its own entries (all of them as they were, unless replacing was asked for), hold only
//     well-formed NFC UTF-8 within the field sizes, under unique, non-blank first names, pass
//     the store's own checks, and read the same after reopening.
// Any other exception, or a broken rule, aborts.
#include "ContactFileReader.h"
#include "DuplicatePolicy.h"
#include "ImportSummary.h"
#include "Store.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class ImportFuzz {
public:
    // `fileName` is the imported file's name, `read` how the import reads it.
    ImportFuzz(std::string fileName, exchange::ReadOptions read);

    void run(const std::uint8_t* data, std::size_t size) const;

private:
    void writeInput(const std::uint8_t* data, std::size_t size) const;
    void restoreBook() const;
    void checkUnchanged(engine::Store& store) const;
    void checkImported(engine::Store& store, const exchange::ImportSummary& summary,
                       exchange::DuplicatePolicy policy) const;
    void checkReopened(std::size_t rows) const;

    std::filesystem::path m_directory;
    std::filesystem::path m_input;
    exchange::ReadOptions m_read;
    std::string m_book;              // the bytes of the phone book before every import
    std::vector<engine::Row> m_rows; // its entries
};
