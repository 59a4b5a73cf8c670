#pragma once

// The phone book's fields, defined once: their names and order, their size, the key that orders
// the table, and the field the stores keep folded for case-ignoring search. The stores make and
// check tables by it, the data layer's PhoneBook builds its field definitions from it, and the
// imports and exports map contacts onto it. Changing any of it changes the stored formats.
#include <array>
#include <string_view>

namespace engine {

inline constexpr std::string_view kFirstNameField = "AD";
inline constexpr std::string_view kSurnameField = "SOYAD";
inline constexpr std::string_view kPhone1Field = "TELEFON1";
inline constexpr std::string_view kPhone2Field = "TELEFON2";
// In their order in every table and every contact: first name, surname, the two numbers.
inline constexpr std::array<std::string_view, 4> kPhoneBookFields{kFirstNameField, kSurnameField,
                                                                  kPhone1Field, kPhone2Field};
// Characters (code points) each field holds.
inline constexpr int kPhoneBookFieldSize = 100;

// The field that orders the table and is its unique key.
inline constexpr std::string_view kKeyField = kFirstNameField;
// The field whose folded copy the stores index for case-ignoring prefix search; the key is
// searched through its own order.
inline constexpr std::string_view kSearchedField = kSurnameField;

} // namespace engine
