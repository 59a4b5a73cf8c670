/*
 * Finds a status text through a switch generated from the status list.
 */
#include "Status.h"

namespace engine {

std::string_view statusText(std::uint16_t code)
{
    switch (code) {
#define PELINTA_STATUS_CASE(name, value, text)                                                     \
    case value:                                                                                    \
        return text;
        // Two entries sharing a value fail to compile here, as duplicate case labels.
        PELINTA_ENGINE_STATUSES(PELINTA_STATUS_CASE)
#undef PELINTA_STATUS_CASE
    }
    return {};
}

} // namespace engine
