/*
 * Passes each read and write on to the owning table by index, so a field holds no value and must
 * not outlive that table.
 */
#include "TField.h"

#include "TTable.h"

TField::TField(TTable& dataSet, std::string fieldName, int size, int index)
    : m_dataSet(dataSet), m_fieldName(std::move(fieldName)), m_size(size), m_index(index)
{
}

std::string TField::AsString() const
{
    return m_dataSet.FieldValue(m_index);
}

void TField::SetAsString(const std::string& value)
{
    m_dataSet.SetFieldValue(*this, value);
}

bool TField::CanModify() const
{
    return m_dataSet.CanModify();
}
