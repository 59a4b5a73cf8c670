#include "TDataLink.h"

#include "TDataSource.h"
#include "TTable.h"

TDataLink::~TDataLink()
{
    SetDataSource(nullptr);
}

void TDataLink::SetDataSource(TDataSource* dataSource)
{
    if (m_dataSource == dataSource)
        return;
    if (m_dataSource)
        m_dataSource->RemoveLink(*this);
    m_dataSource = dataSource;
    if (m_dataSource)
        m_dataSource->AddLink(*this);
    // A control linked to a table that is already open learns of it as if it had just opened.
    StateChanged();
}

TTable* TDataLink::DataSet() const
{
    return m_dataSource ? m_dataSource->DataSet() : nullptr;
}

bool TDataLink::Active() const
{
    TTable* table = DataSet();
    return table && table->Active() && m_dataSource->Enabled();
}

bool TDataLink::Edit()
{
    if (!m_dataSource)
        return false;
    m_dataSource->Edit();
    TTable* table = DataSet();
    return table && IsEditing(table->State());
}
