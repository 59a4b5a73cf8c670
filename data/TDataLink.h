#pragma once

// A control's connection to a data source. The table announces every change through its data
// sources to their links, in this order within one operation: update request (before Post and
// before settling), state change, record changed; field changed arrives when a field is written.
class TDataSource;
class TField;
class TTable;

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource* dataSource);
    TTable* DataSet() const;
    bool Active() const; // linked to an open table

    // Asks the data source to put the table into edit state on this control's behalf (auto-edit).
    // Returns true when the table is then in edit or insert state.
    bool Edit();

    // The four notifications.
    virtual void StateChanged() {}
    virtual void RecordChanged() {}
    virtual void FieldChanged(TField&) {}
    virtual void UpdateData() {}

private:
    friend class TDataSource;
    TDataSource* m_dataSource = nullptr;
};
