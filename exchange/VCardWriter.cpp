#include "VCardWriter.h"

#include "VCardText.h"

#include <utility>

namespace exchange {
namespace {

std::string joinedName(const Contact& c)
{
    if (c.ad.empty())
        return c.soyad;
    if (c.soyad.empty())
        return c.ad;
    return c.ad + " " + c.soyad;
}

// The kind as each version spells it, or nothing for a number of no named kind.
std::string_view kindWord(VCardWriter::NumberKind kind, VCardWriter::Version version)
{
    const bool v4 = version == VCardWriter::Version::V4_0;
    switch (kind) {
    case VCardWriter::NumberKind::Home:
        return v4 ? "home" : "HOME";
    case VCardWriter::NumberKind::Work:
        return v4 ? "work" : "WORK";
    case VCardWriter::NumberKind::Cell:
        return v4 ? "cell" : "CELL";
    case VCardWriter::NumberKind::Fax:
        return v4 ? "fax" : "FAX";
    case VCardWriter::NumberKind::Unnamed:
        break;
    }
    return {};
}

} // namespace

VCardWriter::VCardWriter(std::ostream& out, Version version, NumberKinds kinds)
    : m_out(out), m_version(version), m_kinds(kinds)
{
}

std::optional<VCardWriter::NumberKind> VCardWriter::numberKindNamed(std::string_view name)
{
    static constexpr std::pair<std::string_view, NumberKind> kNames[] = {
        {"voice", NumberKind::Unnamed}, {"home", NumberKind::Home}, {"work", NumberKind::Work},
        {"cell", NumberKind::Cell},     {"fax", NumberKind::Fax},
    };
    for (const auto& [word, kind] : kNames) {
        if (word == name)
            return kind;
    }
    return std::nullopt;
}

void VCardWriter::appendLine(const std::string& line)
{
    for (const std::string& folded : VCardText::folded(line)) {
        m_card += folded;
        m_card += "\r\n";
    }
}

// 4.0: TEL;VALUE=text[;TYPE=cell];PREF=1. 3.0: TEL;TYPE=VOICE,PREF, or TYPE=CELL,VOICE,PREF
// with a kind: a voice line that is also a home, work or cell one; a fax is not a voice line.
std::string VCardWriter::phoneParameters(NumberKind kind, bool preferred) const
{
    const std::string word(kindWord(kind, m_version));
    if (m_version == Version::V4_0) {
        std::string parameters = ";VALUE=text";
        if (!word.empty())
            parameters += ";TYPE=" + word;
        return parameters + (preferred ? ";PREF=1" : ";PREF=2");
    }
    std::string types = word;
    if (kind != NumberKind::Fax)
        types += types.empty() ? "VOICE" : ",VOICE";
    if (preferred)
        types += ",PREF";
    return ";TYPE=" + types;
}

void VCardWriter::appendPhone(const std::string& number, NumberKind kind, bool preferred)
{
    if (number.empty())
        return;
    appendLine("TEL" + phoneParameters(kind, preferred) + ":" + VCardText::escaped(number));
}

void VCardWriter::write(const Contact& contact, std::string_view uid)
{
    m_card.clear();
    m_card += "BEGIN:VCARD\r\n";
    m_card += m_version == Version::V4_0 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n";
    // In 4.0 a UID is a URI unless it says otherwise; ours and most phones' are plain text.
    if (!uid.empty())
        appendLine((m_version == Version::V4_0 ? "UID;VALUE=text:" : "UID:") +
                   VCardText::escaped(std::string(uid)));
    appendLine("FN:" + VCardText::escaped(joinedName(contact)));
    appendLine("N:" + VCardText::escaped(contact.soyad) + ";" + VCardText::escaped(contact.ad) +
               ";;;");
    appendPhone(contact.telefon1, m_kinds.telefon1, true);
    appendPhone(contact.telefon2, m_kinds.telefon2, contact.telefon1.empty());
    m_card += "END:VCARD\r\n";
    m_out.write(m_card.data(), static_cast<std::streamsize>(m_card.size()));
}

} // namespace exchange
