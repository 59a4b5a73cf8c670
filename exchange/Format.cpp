/*
 * Turns a format into its lower-case word and back; the lookup compares with formatName's own
 * words, so the two directions agree.
 */
#include "Format.h"

#include "Text.h"

namespace exchange {

std::string_view formatName(Format format)
{
    switch (format) {
    case Format::VCard:
        return "vcard";
    case Format::Csv:
        return "csv";
    case Format::Paradox:
        return "paradox";
    }
    return "unknown";
}

std::optional<Format> formatNamed(std::string_view name)
{
    // A new format must join this list too, or formatNamed answers nullopt for its word.
    for (Format format : {Format::VCard, Format::Csv, Format::Paradox}) {
        if (text::equalsIgnoringAsciiCase(name, formatName(format)))
            return format;
    }
    return std::nullopt;
}

} // namespace exchange
