#pragma once

// libsecret, loaded the first time a password is looked up in the Secret Service. Linked in, it
// would bring GLib, GIO and a dozen more libraries into every start of the program, though most
// syncs take the password from a netrc file or have no session bus to ask. Callers use the
// functions through the one instance: LibSecret::instance().secret_service_search_sync(...).
#include <libsecret/secret.h>

#include <string>

#define PELINTA_LIBSECRET_FUNCTIONS(X)                                                             \
    X(g_dbus_error_quark)                                                                          \
    X(g_error_free)                                                                                \
    X(g_error_matches)                                                                             \
    X(g_hash_table_unref)                                                                          \
    X(g_list_free_full)                                                                            \
    X(g_object_unref)                                                                              \
    X(secret_attributes_build)                                                                     \
    X(secret_item_get_locked)                                                                      \
    X(secret_item_get_secret)                                                                      \
    X(secret_service_search_sync)                                                                  \
    X(secret_value_get_text)                                                                       \
    X(secret_value_unref)

namespace carddav {

class LibSecret {
public:
    // The library, loaded on first use; null when it is missing or lacks a function, and then
    // `problem` says why. A failed load is tried again at the next use.
    static const LibSecret* instance(std::string& problem);

#define PELINTA_LIBSECRET_POINTER(name) decltype(&::name) name = nullptr;
    PELINTA_LIBSECRET_FUNCTIONS(PELINTA_LIBSECRET_POINTER)
#undef PELINTA_LIBSECRET_POINTER

private:
    LibSecret() = default;
};

} // namespace carddav
