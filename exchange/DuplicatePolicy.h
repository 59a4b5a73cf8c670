#pragma once

#include <optional>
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

} // namespace exchange
