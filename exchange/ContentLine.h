#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

// One property of a vCard after unfolding: "item1.TEL;TYPE=cell,pref:+90 532 ..." gives the name
// TEL (the group is dropped) and the parameter TYPE with the values cell and pref. The value is
// as written: escapes in place and QUOTED-PRINTABLE still encoded (soft line breaks joined).
struct ContentLine {
    struct Parameter {
        std::string
            name; // upper case; vCard 2.1's bare "CELL" becomes TYPE, "QUOTED-PRINTABLE" ENCODING
        std::string value; // surrounding double quotes removed
    };

    std::size_t line = 0; // the physical line it starts on
    std::string name;     // upper case
    std::vector<Parameter> parameters;
    std::string value;

    // The first value of the parameter, empty when it is not given.
    std::string_view parameter(std::string_view name) const;
    // Whether any comma-separated value of the parameter equals `value`, letter case ignored.
    bool hasParameterValue(std::string_view name, std::string_view value) const;
    bool isQuotedPrintable() const;
    bool isBase64() const;
};

} // namespace exchange
