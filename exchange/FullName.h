#pragma once

// A name written in one piece ("Ayşe Nur Yılmaz"), as vCard's FN or a "Name" column holds it,
// split into first name and surname: the last word is the surname, the words before it the first
// name; a single word is a first name.
#include <string>
#include <string_view>

namespace exchange {

struct FullName {
    std::string ad;
    std::string soyad;

    static FullName split(std::string_view name);
};

} // namespace exchange
