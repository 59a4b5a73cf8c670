/*
 * Finds fields by name and fits a row's values to the table's fields.
 */
#include "FieldLayout_p.h"

#include "AsciiText.h"
#include "Collation.h"

namespace engine {

std::vector<int> FieldLayout::numberFields() const
{
    std::vector<int> numbers;
    // Names drive the outer loop, so the first phone field leads whatever the column order.
    for (std::string_view name : {kPhone1Field, kPhone2Field}) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (equalsIgnoringAsciiCase(fields[i].name, name))
                numbers.push_back(static_cast<int>(i));
        }
    }
    return numbers;
}

std::vector<std::string> FieldLayout::prepared(std::vector<std::string> values) const
{
    values.resize(fields.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // NFC comes before the cut because composing changes the count: e plus a combining accent
        // is two code points before, one after.
        values[i] = Collation::truncated(Collation::normalized(values[i]),
                                         static_cast<size_t>(fields[i].size));
    }
    return values;
}

} // namespace engine
