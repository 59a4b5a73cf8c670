/*
 * Relays a table's notifications to the linked controls and keeps the pointers on both sides
 * consistent. Attaching or detaching a table registers with it and then tells the links. Disabling
 * the source holds back record, field and update notifications and makes State report inactive.
 */
#include "TDataSource.h"

#include "TDataLink.h"
#include "TTable.h"

#include <algorithm>

TDataSource::~TDataSource()
{
    // Detaching comes first, while the links can still be told; clearing their pointers then keeps
    // them from calling RemoveLink on a destroyed source.
    SetDataSet(nullptr);
    for (TDataLink* link : m_links)
        link->m_dataSource = nullptr;
}

void TDataSource::SetDataSet(TTable* dataSet)
{
    if (m_dataSet == dataSet)
        return;
    if (m_dataSet)
        m_dataSet->RemoveDataSource(*this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->AddDataSource(*this);
    NotifyStateChanged();
}

void TDataSource::SetEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    NotifyStateChanged();
}

TDataSetState TDataSource::State() const
{
    return m_dataSet && m_enabled ? m_dataSet->State() : dsInactive;
}

void TDataSource::Edit()
{
    if (m_autoEdit && m_dataSet && m_dataSet->State() == dsBrowse)
        m_dataSet->Edit();
}

void TDataSource::DataSetDestroyed()
{
    // The table is going away, so it is not asked to remove this source; links already see a null
    // table when notified.
    m_dataSet = nullptr;
    NotifyStateChanged();
}

void TDataSource::AddLink(TDataLink& link)
{
    m_links.push_back(&link);
}

void TDataSource::RemoveLink(TDataLink& link)
{
    m_links.erase(std::remove(m_links.begin(), m_links.end(), &link), m_links.end());
}

// A control may unlink itself (or another) while it is being told of a change, so each link is
// looked up again before it is told.
template <typename Notify> void TDataSource::notifyLinks(Notify notify)
{
    // Iterates over a copy because RemoveLink erases from m_links and would invalidate the loop's
    // iterators.
    std::vector<TDataLink*> links = m_links;
    for (TDataLink* link : links) {
        if (std::find(m_links.begin(), m_links.end(), link) != m_links.end())
            notify(*link);
    }
}

// Sent even while disabled, since SetEnabled(false) itself has to reach the links.
void TDataSource::NotifyStateChanged()
{
    notifyLinks([](TDataLink& link) { link.StateChanged(); });
}

void TDataSource::NotifyRecordChanged()
{
    if (m_enabled)
        notifyLinks([](TDataLink& link) { link.RecordChanged(); });
}

void TDataSource::NotifyFieldChanged(TField& field)
{
    if (m_enabled)
        notifyLinks([&field](TDataLink& link) { link.FieldChanged(field); });
}

void TDataSource::NotifyUpdateData()
{
    if (m_enabled)
        notifyLinks([](TDataLink& link) { link.UpdateData(); });
}
