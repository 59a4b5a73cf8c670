#include "EntryUid.h"

#include <cstdio>

namespace exchange {

// Two 64-bit FNV-style hashes of the text, told apart by their seeds and steps: stable across
// runs and machines, which std::hash is not promised to be.
std::string EntryUid::make(std::string_view scope, std::int64_t entry, std::string_view firstName)
{
    const std::string text =
        std::string(scope) + '\n' + std::to_string(entry) + '\n' + std::string(firstName);
    std::uint64_t a = 14695981039346656037ull, b = 1099511628211ull * 31;
    for (unsigned char c : text) {
        a = (a ^ c) * 1099511628211ull;
        b = (b ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    const std::string h(hex);
    return "pelinta-" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" +
           h.substr(16, 4) + "-" + h.substr(20, 12);
}

} // namespace exchange
