#include "LibPq.h"

#include "EngineError.h"
#include "SharedLibrary.h"

namespace engine {

// A failed load is tried again at the next use: the static is only set when loading succeeds.
const LibPq& LibPq::instance()
{
    static const LibPq loaded = load();
    return loaded;
}

std::string LibPq::trimmed(const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

LibPq LibPq::load()
{
    support::SharedLibrary library("libpq.so.5");
    if (!library.isOpen())
        throw engineError(Status::ServerUnreachable, library.problem());
    LibPq pq;
#define PELINTA_LIBPQ_RESOLVE(name)                                                                \
    if (!library.resolve(pq.name, #name))                                                          \
        throw engineError(Status::ServerUnreachable, library.problem());
    PELINTA_LIBPQ_FUNCTIONS(PELINTA_LIBPQ_RESOLVE)
#undef PELINTA_LIBPQ_RESOLVE
    return pq;
}

} // namespace engine
