#include "ConnectionString.h"

#include "EngineError.h"
#include "LibPq.h"

#include <algorithm>
#include <memory>

namespace engine {
namespace {

// libpq quotes the part of the string it stumbled on; such a part may be a password. The pieces
// it quotes that are only punctuation ("=", "]") or one of its own keywords ("port") describe
// the fault and stay.
bool isOnlyPunctuation(std::string_view piece)
{
    return std::all_of(piece.begin(), piece.end(), [](char c) {
        return std::string_view("=[]:@/?&,").find(c) != std::string_view::npos;
    });
}

bool isKeyword(std::string_view piece)
{
    const LibPq& pq = LibPq::instance();
    PQconninfoOption* options = pq.PQconndefaults();
    bool known = false;
    for (PQconninfoOption* option = options; option && option->keyword; ++option)
        known = known || piece == option->keyword;
    pq.PQconninfoFree(options);
    return known;
}

} // namespace

ConnectionString ConnectionString::parse(const std::string& text)
{
    const LibPq& pq = LibPq::instance();
    char* error = nullptr;
    PQconninfoOption* options = pq.PQconninfoParse(text.c_str(), &error);
    if (!options) {
        std::string message = withoutQuotedText(LibPq::trimmed(error), text);
        pq.PQfreemem(error);
        throw EngineError(Status::ServerUnreachable,
                          {{static_cast<std::uint16_t>(Status::ServerUnreachable), 0,
                            "The connection string cannot be read: " + message}});
    }
    ConnectionString parsed;
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (option->val)
            parsed.m_keywords.emplace_back(option->keyword);
    }
    pq.PQconninfoFree(options);
    return parsed;
}

bool ConnectionString::sets(std::string_view keyword) const
{
    return std::find(m_keywords.begin(), m_keywords.end(), keyword) != m_keywords.end();
}

std::string ConnectionString::withoutQuotedText(const std::string& message, const std::string& text)
{
    std::string out;
    size_t at = 0;
    for (;;) {
        size_t open = message.find('"', at);
        size_t close = open == std::string::npos ? open : message.find('"', open + 1);
        if (close == std::string::npos) {
            out += message.substr(at);
            break;
        }
        std::string_view piece(message.data() + open + 1, close - open - 1);
        out += message.substr(at, open + 1 - at);
        bool fromText = !piece.empty() && text.find(piece) != std::string::npos;
        bool describesTheFault = isOnlyPunctuation(piece) || isKeyword(piece);
        out += fromText && !describesTheFault ? std::string("...") : std::string(piece);
        out += '"';
        at = close + 1;
    }
    // A secret with quotes of its own could pair them differently from libpq's: then none of
    // libpq's words are kept.
    constexpr size_t kRun = 6;
    for (size_t i = 0; i + kRun <= text.size(); ++i) {
        if (out.find(text.substr(i, kRun)) != std::string::npos)
            return "its form is not that of a connection string";
    }
    return out;
}

} // namespace engine
