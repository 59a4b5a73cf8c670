#pragma once

#include "Status.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

// One entry of an engine error's stack: what failed, underneath the headline status, and the
// context it failed in (a file, a field). A non-zero native code is SQLite's extended result code.
struct ErrorEntry {
    std::uint16_t code = 0;
    int nativeCode = 0;
    std::string context;
};

// The one exception type the engine throws. The headline status says what went wrong for the
// caller; the stack says where, innermost last.
class EngineError : public std::runtime_error {
public:
    EngineError(Status status, std::vector<ErrorEntry> stack = {});

    Status status() const { return m_status; }
    std::uint16_t code() const { return static_cast<std::uint16_t>(m_status); }
    const std::vector<ErrorEntry>& stack() const { return m_stack; }

private:
    Status m_status;
    std::vector<ErrorEntry> m_stack;
};

// Shorthand for the common case of one stack entry naming the status and its context.
EngineError engineError(Status status, std::string context, int nativeCode = 0);

} // namespace engine
