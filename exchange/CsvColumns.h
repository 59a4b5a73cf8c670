#pragma once

// What the columns of a CSV header mean, for the exports of the common address books and for our
// own: names (first, middle, last, or whole), and telephone numbers with the kind each column
// holds. Header names are matched without regard to ASCII letter case or surrounding spaces:
//  * our own AD, SOYAD, TELEFON1, TELEFON2 (the two numbers then go where they stood);
//  * desktop mail programs: First Name, Middle Name, Last Name, Mobile Phone, Home Phone,
//    Business Phone, Primary Phone, Other Phone, Work Phone, Mobile Number, Fax ...;
//  * web address books: Given Name, Additional Name, Family Name, Name, and numbered pairs
//    "Phone 1 - Type"/"Phone 1 - Label" with "Phone 1 - Value", whose type says the kind
//    ("* " before it marks the primary number) and whose value may hold several numbers
//    joined by " ::: "; First, Middle, Last, Mobile, Home, Work;
//  * the same programs in Turkish: Ad, İkinci Ad, Soyadı, Cep Telefonu, Ev Telefonu, İş Telefonu.
// Other columns are ignored; ignoredNames() lists them for a note.
#include "Contact.h"
#include "PhoneChoice.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace exchange {

class CsvColumns {
public:
    explicit CsvColumns(const std::vector<std::string>& header);

    bool hasNameColumn() const;
    // The names of the columns ignored, each cut to kMaxIgnoredNameChars characters.
    const std::vector<std::string>& ignoredNames() const { return m_ignored; }
    static constexpr std::size_t kMaxIgnoredNameChars = 100;
    // Of the first `count` columns, those that an entry is made of.
    std::vector<bool> usedColumns(std::size_t count) const;

    // The entry a row holds (origin left empty); missing cells count as empty.
    Contact contactFrom(const std::vector<std::string>& row) const;

private:
    enum class Role {
        FirstName,
        MiddleName,
        LastName,
        WholeName,
        Telefon1,
        Telefon2,
        Phone,
        PhoneLabel
    };

    struct Column {
        std::size_t index;
        Role role;
        PhoneChoice::Kind kind = PhoneChoice::Kind::Other;
        int preference = 0;
        std::string group; // ties a web address book's "Phone 1 - Value" to its "Phone 1 - Type"
        std::size_t label = SIZE_MAX; // a numbered phone value's label column; none: SIZE_MAX
    };

    void classify(const std::string& name, std::size_t index);
    void add(std::size_t index, Role role, PhoneChoice::Kind kind = PhoneChoice::Kind::Other,
             int preference = 0, std::string group = {});
    bool hasRole(Role role) const;
    void offerPhones(const std::vector<std::string>& row, PhoneChoice& choice) const;
    std::string labelFor(const Column& value, const std::vector<std::string>& row) const;

    std::vector<Column> m_columns;
    std::vector<std::string> m_ignored;
};

} // namespace exchange
