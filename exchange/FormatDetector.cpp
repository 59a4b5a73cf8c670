/*
 * Tries the Paradox header on the raw bytes before either text test, since its fields sit at fixed
 * offsets; empty or blank input falls through to CSV.
 */
#include "FormatDetector.h"

#include "ParadoxHeader.h"
#include "Text.h"

namespace exchange {

Format FormatDetector::detect(std::string_view bytes)
{
    if (ParadoxHeader::parse(bytes))
        return Format::Paradox;
    std::string_view start = text::withoutBom(bytes);
    const std::size_t firstText = start.find_first_not_of(" \t\r\n");
    if (firstText != std::string_view::npos &&
        text::startsWithIgnoringAsciiCase(start.substr(firstText), "BEGIN:VCARD"))
        return Format::VCard;
    return Format::Csv;
}

} // namespace exchange
