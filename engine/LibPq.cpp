#include "LibPq.h"

#include "EngineError.h"

#include <dlfcn.h>
#include <string>

namespace engine {
namespace {

constexpr const char* kLibraryName = "libpq.so.5";

// The reason of the last failed dlopen or dlsym, as the loader words it.
std::string loaderError()
{
    const char* reason = ::dlerror();
    return reason ? reason : kLibraryName;
}

} // namespace

// A failed load is tried again at the next use: the static is only set when loading succeeds.
const LibPq& LibPq::instance()
{
    static const LibPq loaded = load();
    return loaded;
}

LibPq LibPq::load()
{
    // Never closed: the functions stay in use until the program ends.
    void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw engineError(Status::ServerUnreachable, loaderError());
    LibPq pq;
#define PELINTA_LIBPQ_RESOLVE(name)                                                                \
    pq.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));                        \
    if (!pq.name)                                                                                  \
        throw engineError(Status::ServerUnreachable, loaderError());
    PELINTA_LIBPQ_FUNCTIONS(PELINTA_LIBPQ_RESOLVE)
#undef PELINTA_LIBPQ_RESOLVE
    return pq;
}

} // namespace engine
