#include "SecretServicePassword.h"

#include "LibSecret.h"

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

using Lookup = SecretServicePassword::Lookup;
using Outcome = SecretServicePassword::Outcome;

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

Lookup failure(const LibSecret& secret, GError* error)
{
    const GQuark dbusError = secret.g_dbus_error_quark();
    const bool noService = secret.g_error_matches(error, dbusError, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                           secret.g_error_matches(error, dbusError, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    Lookup lookup{noService ? Outcome::NoService : Outcome::Failed, {}, error->message};
    secret.g_error_free(error);
    return lookup;
}

// The first unlocked item's secret; Locked when every item is locked.
Lookup firstSecret(const LibSecret& secret, GList* items)
{
    Lookup lookup{items ? Outcome::Locked : Outcome::NoItem, {}, {}};
    for (GList* entry = items; entry; entry = entry->next) {
        // The search gives SecretItems only.
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret.secret_item_get_locked(item))
            continue;
        SecretValue* value = secret.secret_item_get_secret(item);
        if (!value)
            continue;
        const gchar* text = secret.secret_value_get_text(value);
        if (text)
            lookup = {Outcome::Found, text, {}};
        secret.secret_value_unref(value);
        if (text)
            break;
    }
    return lookup;
}

} // namespace

SecretServicePassword::Lookup SecretServicePassword::lookup(const std::string& host,
                                                            const std::string& user)
{
    if (!sessionBusRuns())
        return {};
    std::string problem;
    const LibSecret* secret = LibSecret::instance(problem);
    if (!secret)
        return {Outcome::Failed, {}, problem};
    GHashTable* attributes = secret->secret_attributes_build(&kSchema, "host", host.c_str(), "user",
                                                             user.c_str(), nullptr);
    GError* error = nullptr;
    // Without SECRET_SEARCH_UNLOCK: a locked item is found, but nothing prompts to unlock it.
    GList* items = secret->secret_service_search_sync(
        nullptr, &kSchema, attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    secret->g_hash_table_unref(attributes);
    if (error)
        return failure(*secret, error);
    Lookup found = firstSecret(*secret, items);
    secret->g_list_free_full(items, secret->g_object_unref);
    return found;
}

} // namespace carddav
