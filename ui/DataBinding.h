#pragma once

#include <QHash>
#include <QString>

class QWidget;
class TDataSource;

// Links the data-aware controls of a window, once its layout is loaded, to the data sources
// their stored DataSourceName names ("DataSource1", or "Form1.DataSource1" across windows).
class DataBinding {
public:
    static void bind(QWidget* form, const QHash<QString, TDataSource*>& sources);
};
