#pragma once

#include <string>
#include <vector>

enum TIndexOption {
    ixPrimary = 1 << 0,
    ixUnique = 1 << 1,
    ixDescending = 1 << 2,
    ixCaseInsensitive = 1 << 3,
    ixExpression = 1 << 4,
};

// An index definition; Fields lists the field names separated by ";".
struct TIndexDef {
    std::string Name;
    std::string Fields;
    int Options = 0;

    bool Has(TIndexOption option) const { return (Options & option) != 0; }
};

using TIndexDefs = std::vector<TIndexDef>;
