/*
 * Supplies lookups that work for any store, built on its own fields(), byId(), first(), next() and
 * prior(). A store with an index can answer searches itself and leave the rest to locateByScan().
 */
#include "Store.h"

#include "AsciiText.h"
#include "Collation.h"

#include <algorithm>

namespace engine {
namespace {

bool matches(const std::string& value, const std::string& nfcText, const std::string& foldedText,
             LocateOptions options)
{
    std::string subject = options.caseInsensitive ? Collation::folded(value) : value;
    const std::string& wanted = options.caseInsensitive ? foldedText : nfcText;
    // compare() cuts the value to the wanted length: "ali" fits "alican", a value shorter than the
    // wanted text fails, and an empty text matches every value.
    if (options.partialKey)
        return subject.compare(0, wanted.size(), wanted) == 0;
    return subject == wanted;
}

} // namespace

int Store::fieldIndex(std::string_view name) const
{
    const std::vector<FieldInfo>& all = fields();
    for (size_t i = 0; i < all.size(); ++i) {
        if (equalsIgnoringAsciiCase(all[i].name, name))
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<Row> Store::nearest(const Row& from)
{
    if (std::optional<Row> same = byId(from.id))
        return same;
    // The row is gone, so its neighbours are sought from the caller's copy, the following one
    // first.
    if (std::optional<Row> following = next(from))
        return following;
    return prior(from);
}

std::optional<Row> Store::locateByScan(int field, const std::string& text, LocateOptions options)
{
    if (field < 0 || field >= static_cast<int>(fields().size()))
        return std::nullopt;
    std::string nfcText = Collation::normalized(text);
    std::string foldedText = Collation::folded(nfcText);
    for (std::optional<Row> row = first(); row; row = next(*row)) {
        if (matches(row->values[static_cast<size_t>(field)], nfcText, foldedText, options))
            return row;
    }
    return std::nullopt;
}

} // namespace engine
