/*
 * Cuts the trimmed name at its last space or tab; an empty name gives two empty parts.
 */
#include "FullName.h"

#include "Text.h"

namespace exchange {

FullName FullName::split(std::string_view name)
{
    const std::string_view whole = text::trimmed(name);
    const std::size_t lastSpace = whole.find_last_of(" \t");
    if (lastSpace == std::string_view::npos)
        return {std::string(whole), {}};
    // Trimmed again because several blanks may stand before the surname.
    return {std::string(text::trimmed(whole.substr(0, lastSpace))),
            std::string(whole.substr(lastSpace + 1))};
}

} // namespace exchange
