#include "FieldLayout_p.h"

#include "Collation.h"

namespace engine {

std::vector<std::string> FieldLayout::prepared(std::vector<std::string> values) const
{
    values.resize(fields.size());
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = Collation::truncated(Collation::normalized(values[i]),
                                         static_cast<size_t>(fields[i].size));
    }
    return values;
}

} // namespace engine
