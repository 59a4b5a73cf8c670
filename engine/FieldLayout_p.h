#pragma once

// What both stores know of a table's fields, and the rules by which a row's values are stored in
// them, whatever holds the table.
#include "Store.h"

#include <string>
#include <vector>

namespace engine {

struct FieldLayout {
    std::vector<FieldInfo> fields;
    std::vector<IndexInfo> indexes; // as Store::indexes() reports them
    int keyField = -1;

    // The fields that hold telephone numbers: TELEFON1 and TELEFON2, where the table has them.
    std::vector<int> numberFields() const;
    // Values normalised to NFC, cut to the field sizes, one per field.
    std::vector<std::string> prepared(std::vector<std::string> values) const;
    // Empty fields are stored as NULL, as a field never written is; the key stays text so that
    // the unique index admits one empty first name at most.
    bool isStoredAsNull(const std::vector<std::string>& values, size_t field) const
    {
        return values[field].empty() && static_cast<int>(field) != keyField;
    }
};

} // namespace engine
