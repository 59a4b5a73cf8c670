#pragma once

#include <string>
#include <vector>

// A stored field definition of a text field: used to create a table, replaced by the file's own at
// opening.
struct TFieldDef {
    std::string Name;
    int Size = 0;
    bool Required = false;
};

using TFieldDefs = std::vector<TFieldDef>;
