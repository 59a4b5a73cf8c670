#include "InputMethodChoice.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <wayland-client.h>

namespace {

void noteGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0)
        *static_cast<bool*>(data) = true;
}

void ignoreGlobalRemoved(void*, wl_registry*, uint32_t)
{
}

const wl_registry_listener kSeatListener = {noteGlobal, ignoreGlobalRemoved};

std::string_view environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

void InputMethodChoice::prepare()
{
    if (!environment("QT_IM_MODULE").empty() || !platformIsWayland())
        return;
    if (!waylandCompositorHasSeat())
        setenv("QT_IM_MODULE", "none", 1);
}

// As Qt decides: the platform the user asked for, else Wayland in a Wayland session.
bool InputMethodChoice::platformIsWayland()
{
    const std::string_view asked = environment("QT_QPA_PLATFORM");
    if (!asked.empty())
        return asked.starts_with("wayland");
    return environment("XDG_SESSION_TYPE") == "wayland";
}

// A compositor that cannot be reached leaves the choice to Qt, which then falls back to X11.
bool InputMethodChoice::waylandCompositorHasSeat()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return true;
    bool hasSeat = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kSeatListener, &hasSeat);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return hasSeat || !answered;
}
