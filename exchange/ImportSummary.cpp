/*
 * Keeps the first kMaxNotices notices and only counts later ones, so kept plus left out equals the
 * number given to addNotice.
 */
#include "ImportSummary.h"

namespace exchange {

void ImportSummary::addNotice(Notice notice)
{
    if (notices.size() < kMaxNotices)
        notices.push_back(std::move(notice));
    else
        ++noticesLeftOut;
}

std::string ImportSummary::line() const
{
    return std::to_string(added) + " added, " + std::to_string(replaced) + " replaced, " +
           std::to_string(skipped) + " skipped";
}

} // namespace exchange
