/*
 * Searches the form once per control type and gives each control found the source that its stored
 * name selects.
 */
#include "DataBinding.h"

#include "TDBEdit.h"
#include "TDBFinderEdit.h"
#include "TDBNavigator.h"
#include "TDBText.h"

namespace {

template <typename Control> void bindAll(QWidget* form, const QHash<QString, TDataSource*>& sources)
{
    // The search is recursive, so nested controls are bound too; a name missing from the map
    // yields a null source.
    for (Control* control : form->findChildren<Control*>())
        control->setDataSource(sources.value(control->DataSourceName()));
}

} // namespace

void DataBinding::bind(QWidget* form, const QHash<QString, TDataSource*>& sources)
{
    bindAll<TDBText>(form, sources);
    bindAll<TDBEdit>(form, sources);
    bindAll<TDBNavigator>(form, sources);
    bindAll<TDBFinderEdit>(form, sources);
}
