#include "LibPx.h"

#include <dlfcn.h>
#include <mutex>

namespace exchange {
namespace {

constexpr const char* kLibraryName = "libpx.so.0";

std::string loaderError()
{
    const char* reason = ::dlerror();
    return reason ? reason : kLibraryName;
}

} // namespace

// Loaded once for the run, booted once; a library that cannot be loaded is not tried again.
const LibPx* LibPx::instance(std::string& problem)
{
    static std::once_flag loaded;
    static LibPx library;
    static bool usable = false;
    static std::string failure;
    std::call_once(loaded, [] {
        // Never closed: pxlib keeps its state until the program ends.
        void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            failure = loaderError();
            return;
        }
#define PELINTA_LIBPX_RESOLVE(name)                                                                \
    library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                    \
    if (!library.name) {                                                                           \
        failure = loaderError();                                                                   \
        return;                                                                                    \
    }
        PELINTA_LIBPX_FUNCTIONS(PELINTA_LIBPX_RESOLVE)
#undef PELINTA_LIBPX_RESOLVE
        library.PX_boot();
        usable = true;
    });
    if (!usable) {
        problem = failure;
        return nullptr;
    }
    return &library;
}

} // namespace exchange
