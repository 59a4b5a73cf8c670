#pragma once

// An error reported by the storage engine. Its message is made of the engine's own texts: the
// text for the status, then for each entry of the engine's error stack the text for the entry's
// code (unless the entry carries a native code) and the entry's context, trimmed; empty texts and
// texts already taken (ignoring case) are skipped, and the rest joined with CR LF. With no text
// left the message is "BDE error $xxxx". An engine that never started reports the
// initialisation message instead.
#include "Exception.h"

#include <cstdint>
#include <vector>

namespace engine {
class EngineError;
}

struct TDBError {
    std::uint16_t ErrorCode = 0;
    int NativeError = 0;
    std::string Message;
};

class EDBEngineError : public EDatabaseError {
public:
    // An error of a started engine.
    explicit EDBEngineError(const engine::EngineError& error);
    // The engine could not be started.
    static EDBEngineError InitializationFailed(const engine::EngineError& error);

    std::uint16_t ErrorCode() const { return m_errorCode; }
    const std::vector<TDBError>& Errors() const { return m_errors; }

    static std::string BuildMessage(const engine::EngineError& error);

private:
    EDBEngineError(const std::string& message, const engine::EngineError& error);

    std::uint16_t m_errorCode = 0;
    std::vector<TDBError> m_errors;
};
