#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace exchange {

// The UID of a card made from an entry: "pelinta-" and a UUID's hex form, from a hash of where
// the card goes (an address book's URL, or "export"), the entry's record id and its first name.
// The same entry gets the same UID whenever it is written there again, so that an address book
// reading the cards once more knows them for the ones it has.
class EntryUid {
public:
    static std::string make(std::string_view scope, std::int64_t entry, std::string_view firstName);
};

} // namespace exchange
