#include "DuplicatePolicy.h"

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

} // namespace exchange
