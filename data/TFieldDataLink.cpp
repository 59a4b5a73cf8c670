/*
 * Ties a control to one table field by name, looking the pointer up again at each state change and
 * turning table notifications into callbacks. The modified flag steers both directions: showing
 * the field clears it, and the control's text is written back only while it is set.
 */
#include "TFieldDataLink.h"

#include "Exception.h"
#include "TTable.h"

void TFieldDataLink::SetFieldName(const std::string& fieldName)
{
    if (m_fieldName == fieldName)
        return;
    m_fieldName = fieldName;
    lookUpField();
    dataChanged();
}

bool TFieldDataLink::CanModify() const
{
    return m_field && m_field->CanModify();
}

bool TFieldDataLink::Edit()
{
    if (CanModify())
        TDataLink::Edit();
    return m_editing;
}

void TFieldDataLink::UpdateRecord()
{
    if (m_modified && m_editing)
        UpdateData();
}

void TFieldDataLink::lookUpField()
{
    m_field = nullptr;
    if (!Active() || m_fieldName.empty())
        return;
    m_field = DataSet()->FindField(m_fieldName);
    if (!m_field)
        throw EDatabaseError(TTable::FieldNotFoundMessage(ControlName, m_fieldName));
}

void TFieldDataLink::dataChanged()
{
    m_modified = false;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::StateChanged()
{
    // The lookup comes first because opening and closing replace the table's field objects, and
    // the editing flag below depends on the result.
    lookUpField();
    TTable* table = DataSet();
    bool editing = Active() && table && IsEditing(table->State()) && m_field;
    if (editing != m_editing) {
        m_editing = editing;
        if (OnEditingChange)
            OnEditingChange();
    }
    dataChanged();
}

void TFieldDataLink::RecordChanged()
{
    dataChanged();
}

void TFieldDataLink::FieldChanged(TField& field)
{
    if (&field == m_field)
        dataChanged();
}

void TFieldDataLink::UpdateData()
{
    if (!m_modified || !m_field)
        return;
    if (OnUpdateData)
        OnUpdateData();
    // Cleared after the callback, so a write that throws leaves the text marked as still to be
    // written.
    m_modified = false;
}
