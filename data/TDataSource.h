#pragma once

// Connects a table to the controls that show it, passing each of the table's notifications on to
// every linked control.
#include "TDataSetState.h"

#include <string>
#include <vector>

class TDataLink;
class TField;
class TTable;

class TDataSource {
public:
    TDataSource() = default;
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    std::string Name = "DataSource1";

    TTable* DataSet() const { return m_dataSet; }
    void SetDataSet(TTable* dataSet);
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    TDataSetState State() const;

    // Auto-edit on behalf of a control: a table in browse state is put into edit state.
    void Edit();

    // Called by the table.
    void NotifyStateChanged();
    void NotifyRecordChanged();
    void NotifyFieldChanged(TField& field);
    void NotifyUpdateData();
    void DataSetDestroyed();

private:
    friend class TDataLink;
    void AddLink(TDataLink& link);
    void RemoveLink(TDataLink& link);
    template <typename Notify> void notifyLinks(Notify notify);

    TTable* m_dataSet = nullptr;
    bool m_autoEdit = true;
    bool m_enabled = true;
    std::vector<TDataLink*> m_links;
};
