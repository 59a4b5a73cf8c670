/*
 * Turns the words for the duplicate policies into their values and builds the names that numbered
 * entries get.
 */
#include "DuplicatePolicy.h"

#include "PhoneBookFields.h"
#include "Text.h"

namespace exchange {

std::optional<DuplicatePolicy> duplicatePolicyNamed(std::string_view name)
{
    if (name == "skip")
        return DuplicatePolicy::Skip;
    if (name == "replace")
        return DuplicatePolicy::Replace;
    if (name == "number")
        return DuplicatePolicy::Number;
    return std::nullopt;
}

std::string numberedName(std::string_view ad, std::size_t number)
{
    const std::string suffix = " (" + std::to_string(number) + ")";
    // The suffix is kept whole and the name gives way: " (2)" takes 4 code points, so ad is cut to
    // the field size less 4.
    return std::string(text::truncated(ad, static_cast<std::size_t>(engine::kPhoneBookFieldSize) -
                                               text::codePointCount(suffix))) +
           suffix;
}

} // namespace exchange
