#pragma once

// One field of the open table, seen through the table's current record buffer. Fields exist
// while the table is open; controls look theirs up by name on every opening.
#include <string>

class TTable;

class TField {
public:
    TField(TTable& dataSet, std::string fieldName, int size, int index);

    const std::string& FieldName() const { return m_fieldName; }
    int Size() const { return m_size; }
    int Index() const { return m_index; }
    TTable& DataSet() const { return m_dataSet; }

    // The current record's value; empty when there is none.
    std::string AsString() const;
    // Writes into the record buffer (edit or insert state only): the text is normalised and cut
    // to Size characters, the table is marked modified and every control bound to this field
    // hears of it at once.
    void SetAsString(const std::string& value);
    std::string DisplayText() const { return AsString(); }
    bool IsNull() const { return AsString().empty(); }
    // True when the table could be changed through this field.
    bool CanModify() const;

private:
    TTable& m_dataSet;
    std::string m_fieldName;
    int m_size;
    int m_index;
};
