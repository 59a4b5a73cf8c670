/*
 * Builds the engine's exception: the base class receives the status text, so what() gives the
 * headline and stack() the context.
 */
#include "EngineError.h"

namespace engine {

EngineError::EngineError(Status status, std::vector<ErrorEntry> stack)
    : std::runtime_error(std::string(statusText(status))), m_status(status),
      m_stack(std::move(stack))
{
}

EngineError engineError(Status status, std::string context, int nativeCode)
{
    return EngineError(status,
                       {{static_cast<std::uint16_t>(status), nativeCode, std::move(context)}});
}

} // namespace engine
