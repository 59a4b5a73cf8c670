/*
 * Looks up the parameters of one parsed property. Names are compared exactly, so callers pass them
 * in upper case; values are compared with ASCII letter case ignored.
 */
#include "ContentLine.h"

#include "Text.h"

namespace exchange {

std::string_view ContentLine::parameter(std::string_view wanted) const
{
    for (const Parameter& p : parameters) {
        if (p.name == wanted)
            return p.value;
    }
    return {};
}

bool ContentLine::hasParameterValue(std::string_view wanted, std::string_view value) const
{
    // Goes on past a parameter that does not match, so "TYPE=CELL;TYPE=PREF" is searched like
    // "TYPE=CELL,PREF".
    for (const Parameter& p : parameters) {
        if (p.name != wanted)
            continue;
        std::string_view rest = p.value;
        while (true) {
            const std::size_t comma = rest.find(',');
            // Without a comma the substr takes all that is left, which makes it the last value.
            if (text::equalsIgnoringAsciiCase(text::trimmed(rest.substr(0, comma)), value))
                return true;
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return false;
}

bool ContentLine::isQuotedPrintable() const
{
    return hasParameterValue("ENCODING", "QUOTED-PRINTABLE");
}

bool ContentLine::isBase64() const
{
    return hasParameterValue("ENCODING", "BASE64") || hasParameterValue("ENCODING", "B");
}

} // namespace exchange
