/*
 * Fills a single table of library functions on the first call and hands every later caller the
 * same table or the same failure text. Concurrent first callers wait in call_once until the
 * attempt has ended.
 */
#include "LibPx.h"

#include "SharedLibrary.h"

#include <mutex>

namespace exchange {

// Loaded once for the run, booted once; a library that cannot be loaded is not tried again.
const LibPx* LibPx::instance(std::string& problem)
{
    static std::once_flag loaded;
    static LibPx library;
    static bool usable = false;
    static std::string failure;
    std::call_once(loaded, [] {
        support::SharedLibrary px("libpx.so.0");
        if (!px.isOpen()) {
            failure = px.problem();
            return;
        }
// One function not found ends the attempt with usable still false, so a partly filled table is not
// handed out.
#define PELINTA_LIBPX_RESOLVE(name)                                                                \
    if (!px.resolve(library.name, #name)) {                                                        \
        failure = px.problem();                                                                    \
        return;                                                                                    \
    }
        PELINTA_LIBPX_FUNCTIONS(PELINTA_LIBPX_RESOLVE)
#undef PELINTA_LIBPX_RESOLVE
        library.PX_boot();
        // Set last, once every pointer is resolved and PX_boot has run.
        usable = true;
    });
    if (!usable) {
        problem = failure;
        return nullptr;
    }
    return &library;
}

} // namespace exchange
