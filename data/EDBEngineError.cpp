/*
 * Turns an engine error into an exception with one readable message and a list of its stack
 * entries. BuildMessage feeds the candidate texts through MessageLines, which trims and filters
 * them, and falls back to the bare code when none remain. Both public ways of making the exception
 * end in the private constructor, which copies the code and stack.
 */
#include "EDBEngineError.h"

#include "AsciiText.h"
#include "EngineError.h"

namespace {

const char* const kInitializationMessage =
    "An error occurred while attempting to initialize the Borland Database Engine (error $%.4x)";
const char* const kBareMessage = "BDE error $%.4x";

class MessageLines {
public:
    void add(std::string_view text)
    {
        std::string line(engine::trimmed(text));
        if (line.empty())
            return;
        // The first spelling and position win: "Key violation" followed by "KEY VIOLATION" leaves
        // only the former.
        for (const std::string& taken : m_lines) {
            if (engine::equalsIgnoringAsciiCase(taken, line))
                return;
        }
        m_lines.push_back(std::move(line));
    }

    std::string joined() const
    {
        std::string out;
        // Stored lines are never empty, so an empty `out` reliably marks the first line, which
        // gets no separator.
        for (const std::string& line : m_lines)
            out += (out.empty() ? "" : "\r\n") + line;
        return out;
    }

private:
    std::vector<std::string> m_lines;
};

} // namespace

std::string EDBEngineError::BuildMessage(const engine::EngineError& error)
{
    MessageLines lines;
    lines.add(engine::statusText(error.code()));
    for (const engine::ErrorEntry& entry : error.stack()) {
        if (entry.nativeCode == 0)
            lines.add(engine::statusText(entry.code));
        lines.add(entry.context);
    }
    std::string message = lines.joined();
    if (message.empty())
        return FormatMessage(kBareMessage, error.code());
    return message;
}

EDBEngineError::EDBEngineError(const engine::EngineError& error)
    : EDBEngineError(BuildMessage(error), error)
{
}

EDBEngineError EDBEngineError::InitializationFailed(const engine::EngineError& error)
{
    return EDBEngineError(FormatMessage(kInitializationMessage, error.code()), error);
}

EDBEngineError::EDBEngineError(const std::string& message, const engine::EngineError& error)
    : EDatabaseError(message), m_errorCode(error.code())
{
    for (const engine::ErrorEntry& entry : error.stack()) {
        // Unlike the message, this list keeps one element per stack entry, repeats included.
        m_errors.push_back(
            {entry.code, entry.nativeCode,
             std::string(engine::trimmed(entry.context.empty() ? engine::statusText(entry.code)
                                                               : entry.context))});
    }
}
