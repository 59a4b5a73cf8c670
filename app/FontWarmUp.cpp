/*
 * Runs one font-family query on a thread that the destructor joins.
 */
#include "FontWarmUp.h"

#include <QFontDatabase>
#include <QStringList>

FontWarmUp::FontWarmUp() : m_thread([] { QFontDatabase::families(); })
{
}

FontWarmUp::~FontWarmUp()
{
    m_thread.join();
}
