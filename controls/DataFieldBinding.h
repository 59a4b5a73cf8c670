#pragma once

// What the three data-aware controls (TDBText, TDBEdit, TDBFinderEdit) share: the link to one
// field of a data source's table, the name that the window's stored layout gives that data
// source, and the control's object name, which names it in the link's errors. A control derives
// from it beside its widget class and declares DataField and DataSourceName as its properties.
#include "TFieldDataLink.h"

#include <QString>

class QObject;
class TDataSource;

class DataFieldBinding {
public:
    QString DataField() const;
    void setDataField(const QString& fieldName);
    // The name of the data source in the window's stored layout; the window resolves it.
    QString DataSourceName() const { return m_dataSourceName; }
    void setDataSourceName(const QString& name) { m_dataSourceName = name; }
    TDataSource* DataSource() const { return m_link.DataSource(); }
    void setDataSource(TDataSource* dataSource);

protected:
    // `control` is the control itself, already constructed as a QObject.
    DataFieldBinding(QObject& control, const char* defaultName);

    TFieldDataLink m_link;

private:
    QString m_dataSourceName;
};
