#pragma once

// A libpq connection string (keywords or a URI), read before a connection is tried: to learn
// which of our defaults it already decides, and to refuse one that cannot be read without
// quoting it back, since it may carry a password.
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class ConnectionString {
public:
    // Throws EngineError (ServerUnreachable) when libpq cannot read `text`; the message keeps
    // libpq's description of the fault but none of the string's own text.
    static ConnectionString parse(const std::string& text);

    // Whether the string sets `keyword` (a URI's parameters included).
    bool sets(std::string_view keyword) const;

    // libpq's words with every quoted piece of `text` in them blanked out.
    static std::string withoutQuotedText(const std::string& message, const std::string& text);

private:
    std::vector<std::string> m_keywords;
};

} // namespace engine
