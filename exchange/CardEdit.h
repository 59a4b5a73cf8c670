#pragma once

// Cards on a phone hold far more than a phone book entry: e-mail, addresses, a photo, more
// numbers, groups, properties of other programs. These change a card to hold an entry while
// keeping every line the entry has no place for exactly as it was.
//
// Only N, FN and the (at most) two TEL lines that the entry's TELEFON1 and TELEFON2 were read
// from are rewritten, and only when the entry differs from what the card gives: a card read into
// an entry and changed to hold that same entry comes back unchanged. N takes SOYAD as its family
// name and AD as its given name; the additional names go (they are part of AD), prefixes and
// suffixes stay. FN becomes "AD SOYAD". A number the entry no longer has takes its TEL line
// with it; a number the card had no line for gets a new one. Other TEL lines that give the same
// number as a rewritten one (the reader takes a number once) change with it. Values are escaped as
// the card's VERSION wants; vCard 2.1 text that is not plain ASCII is written as quoted-printable
// UTF-8, and a number in a tel: URI is percent-encoded. Lines end in CRLF.
//
// A card is read once, when a CardEdit is made of it; cards that the vCard reader refuses throw
// ExchangeError, naming `name`.
#include "CardEntry.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

class CardEdit {
public:
    // `vcard` need not outlive the CardEdit.
    explicit CardEdit(std::string_view vcard, const std::string& name = "card");
    ~CardEdit();
    CardEdit(const CardEdit&) = delete;
    CardEdit& operator=(const CardEdit&) = delete;

    // What an import would make of the card, and its UID; nullopt when an import would skip
    // it, having no name at all.
    const std::optional<CardEntry>& entry() const { return m_entry; }

    // The card changed to hold `contact` (its origin is not used). A value that a card cannot
    // hold as it is (one with a control character, such as a line break or an escape, or with
    // bytes that are no UTF-8) is left out: the card keeps what it had for it, and the field's
    // name ("AD", "SOYAD", "TELEFON1", "TELEFON2") is added to `leftOut`.
    std::string applied(const Contact& contact, std::vector<std::string>* leftOut = nullptr) const;

    // The same for a card read only for this.
    static std::optional<CardEntry> entryOf(std::string_view vcard,
                                            const std::string& name = "card");
    static std::string applied(std::string_view vcard, const Contact& contact,
                               const std::string& name = "card",
                               std::vector<std::string>* leftOut = nullptr);

    // A new vCard 3.0 card for the entry; a value a card cannot hold is left out as above.
    static std::string newCard(const std::string& uid, const Contact& contact,
                               std::vector<std::string>* leftOut = nullptr);

    // Whether a card can hold the value so that reading the card gives it back: well-formed
    // UTF-8 without control characters.
    static bool isWritable(std::string_view value);

private:
    struct Lines;

    std::string m_name;
    std::unique_ptr<const Lines> m_lines;
    Contact m_read; // the entry as the card gives it, with the numbers of a card without a name
    std::optional<CardEntry> m_entry;
};

} // namespace exchange
