#include "ImportSummary.h"

namespace exchange {

std::string ImportSummary::line() const
{
    return std::to_string(added) + " added, " + std::to_string(replaced) + " replaced, " +
           std::to_string(skipped) + " skipped";
}

} // namespace exchange
