#include "DataFieldBinding.h"

#include <QObject>

DataFieldBinding::DataFieldBinding(QObject& control, const char* defaultName)
{
    m_link.ControlName = defaultName;
    // The binding lives exactly as long as the control, so the connection needs no context.
    QObject::connect(&control, &QObject::objectNameChanged,
                     [this](const QString& name) { m_link.ControlName = name.toStdString(); });
}

QString DataFieldBinding::DataField() const
{
    return QString::fromStdString(m_link.FieldName());
}

void DataFieldBinding::setDataField(const QString& fieldName)
{
    m_link.SetFieldName(fieldName.toStdString());
}

void DataFieldBinding::setDataSource(TDataSource* dataSource)
{
    m_link.SetDataSource(dataSource);
}
