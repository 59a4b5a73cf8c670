#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace exchange {

// What an import does with an entry whose first name the phone book already has.
enum class DuplicatePolicy {
    Skip,    // keep the phone book's entry
    Replace, // the phone book's entry takes the imported surname and numbers
    Number   // add it as "Ali (2)", "Ali (3)" ...: the first number not yet taken
};

// "skip", "replace", "number"; nullopt for any other word.
std::optional<DuplicatePolicy> duplicatePolicyNamed(std::string_view name);

// The Number policy's name for the `number`th entry called `ad`: "Ali (2)", cut so that the whole
// stays within the field's 100 characters.
std::string numberedName(std::string_view ad, std::size_t number);

} // namespace exchange
