#pragma once

// Reads vCard 2.1, 3.0 and 4.0 files as phones and mail programs write them: one or more cards,
// UTF-8 with or without a byte order mark, CRLF or LF, folded lines, escapes, and the
// QUOTED-PRINTABLE encoding and CHARSET parameter of vCard 2.1.
//
// Each card gives one Contact:
//  * AD is the given and additional names of N, SOYAD its family name (several values of a
//    component joined by spaces). When N is missing or empty, FN is split instead (FullName).
//  * TELEFON1 and TELEFON2 are the two best TEL values (PhoneChoice): preferred (TYPE=pref, or
//    PREF=n in 4.0), then cell, home, work, then the rest; fax and pager numbers count as the rest.
//  * Text without CHARSET must be UTF-8; vCard 2.1 text that is not is read as Windows-1254, the
//    Turkish Windows code page that programs of that time wrote in.
//  * Only N, FN, TEL and VERSION are decoded: a fault in a property the phone book has no place
//    for (a photo, a note) does not stop an import.
//
// Malformed files throw ExchangeError naming the line: a card without END:VCARD, text outside a
// card, a line that is no property, a bad quoted-printable sequence, an unknown or undecodable
// character set. So do files past the bounds that keep a crafted file from taking much memory:
// a card with more than kMaxPhonesInCard numbers, and the limits of ContentLineReader (a name,
// number or other value the entry is made of longer than 1 MiB).
#include "ContentLine.h"
#include "ReadResult.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

class VCardReader {
public:
    static constexpr std::size_t kMaxPhonesInCard = 1000;

    // Hands each entry on as its card ends.
    static void read(std::string_view bytes, const std::string& fileName, ReadHandler& handler);
    static ReadResult read(std::string_view bytes, const std::string& fileName);
    // The entries of content lines already split from a text, as read() makes them of it. The
    // lines must hold the values of BEGIN, END, VERSION, N, FN and TEL.
    static ReadResult read(const std::vector<ContentLine>& lines, const std::string& fileName);

    // For changing a card in place, the reader's view of single properties of a card of the
    // given VERSION. Both throw ExchangeError as read() would for the same lines.
    //
    // The text of a property as an entry is made of it: quoted-printable and character set
    // decoded, vCard escapes still in place.
    static std::string decodedValue(const ContentLine& property, std::string_view version,
                                    const std::string& fileName);
    // Which of a card's TEL lines give TELEFON1 and TELEFON2, as places in `tels`, and the
    // number each line gives (two lines that give one number give it once).
    struct PhonePicks {
        std::optional<std::size_t> first;
        std::optional<std::size_t> second;
        std::vector<std::string> numbers;
    };
    static PhonePicks pickedPhones(const std::vector<ContentLine>& tels, std::string_view version,
                                   const std::string& fileName);
};

} // namespace exchange
