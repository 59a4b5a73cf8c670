#include "LibSecret.h"

#include "SharedLibrary.h"

#include <mutex>
#include <optional>

namespace carddav {

const LibSecret* LibSecret::instance(std::string& problem)
{
    static std::mutex loading;
    static std::optional<LibSecret> loaded;
    const std::lock_guard lock(loading);
    if (loaded)
        return &*loaded;
    // GLib's functions come through libsecret's handle, which reaches the libraries it needs.
    support::SharedLibrary library("libsecret-1.so.0");
    if (!library.isOpen()) {
        problem = library.problem();
        return nullptr;
    }
    LibSecret secret;
#define PELINTA_LIBSECRET_RESOLVE(name)                                                            \
    if (!library.resolve(secret.name, #name)) {                                                    \
        problem = library.problem();                                                               \
        return nullptr;                                                                            \
    }
    PELINTA_LIBSECRET_FUNCTIONS(PELINTA_LIBSECRET_RESOLVE)
#undef PELINTA_LIBSECRET_RESOLVE
    loaded = secret;
    return &*loaded;
}

} // namespace carddav
