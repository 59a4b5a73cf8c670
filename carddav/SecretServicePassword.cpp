#include "SecretServicePassword.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

namespace carddav {
namespace {

// Items stored by secret-tool or another program match by their attributes alone, whatever
// schema name they were stored under.
const SecretSchema kSchema = {"org.pelinta.CardDAV",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// Without a session bus GLib would try to launch one; a terminal session has none to offer.
bool sessionBusRuns()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    return runtime && *runtime &&
           std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

} // namespace

std::optional<std::string> SecretServicePassword::lookup(const std::string& host,
                                                         const std::string& user)
{
    if (!sessionBusRuns())
        return std::nullopt;
    GError* error = nullptr;
    gchar* password = secret_password_lookup_sync(&kSchema, nullptr, &error, "host", host.c_str(),
                                                  "user", user.c_str(), nullptr);
    if (error)
        g_error_free(error);
    if (!password)
        return std::nullopt;
    std::string found(password);
    secret_password_free(password);
    return found;
}

} // namespace carddav
