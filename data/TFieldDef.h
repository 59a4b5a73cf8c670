#pragma once

#include <string>
#include <vector>

enum TFieldType { ftString };

// A stored field definition: used to create a table, replaced by the file's own at opening.
struct TFieldDef {
    std::string Name;
    TFieldType DataType = ftString;
    int Size = 0;
    bool Required = false;
    int Precision = 0;
};

using TFieldDefs = std::vector<TFieldDef>;
