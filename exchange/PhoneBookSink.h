#pragma once

// Where an import puts its entries: the phone book, seen through the three questions the import
// rules need. The importer reads and checks every file before it calls any of these, and calls
// them in file order; an implementation writes them in one transaction and commits when the
// importer returns (an exception from it, or from the importer, means: roll back).
#include "Contact.h"

#include <string>

namespace exchange {

class PhoneBookSink {
public:
    virtual ~PhoneBookSink() = default;

    // Whether an entry has exactly this first name (the key), counting those added or replaced
    // earlier in the same import.
    virtual bool hasFirstName(const std::string& ad) = 0;
    // A new entry; its first name is not in the phone book.
    virtual void add(const Contact& contact) = 0;
    // The entry with contact.ad as first name takes contact's surname and numbers.
    virtual void replace(const Contact& contact) = 0;
};

} // namespace exchange
