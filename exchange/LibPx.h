#pragma once

// pxlib, loaded the first time a Paradox table is imported. Linked in, it would bring the GLib
// object system, GIO and libxml2 (through libgsf) into every start of the program, for a format
// that most people import once if ever. Callers use the functions through the one instance:
// LibPx::instance().PX_open_fp(...).

// pxlib's header declares C functions without saying so to C++.
extern "C" {
#include <paradox.h>
}

#include <string>

#define PELINTA_LIBPX_FUNCTIONS(X)                                                                 \
    X(PX_boot)                                                                                     \
    X(PX_close)                                                                                    \
    X(PX_delete)                                                                                   \
    X(PX_get_data_alpha)                                                                           \
    X(PX_get_field)                                                                                \
    X(PX_get_num_fields)                                                                           \
    X(PX_get_record2)                                                                              \
    X(PX_get_recordsize)                                                                           \
    X(PX_new3)                                                                                     \
    X(PX_open_fp)

namespace exchange {

class LibPx {
public:
    // Loads and boots the library on first use. Returns null when it cannot be loaded, with the
    // loader's reason in `problem`.
    static const LibPx* instance(std::string& problem);

#define PELINTA_LIBPX_POINTER(name) decltype(&::name) name = nullptr;
    PELINTA_LIBPX_FUNCTIONS(PELINTA_LIBPX_POINTER)
#undef PELINTA_LIBPX_POINTER

private:
    LibPx() = default;
};

} // namespace exchange
