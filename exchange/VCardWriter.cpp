#include "VCardWriter.h"

#include "VCardText.h"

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

} // namespace

VCardWriter::VCardWriter(std::ostream& out, Version version) : m_out(out), m_version(version)
{
}

void VCardWriter::appendLine(const std::string& line)
{
    for (const std::string& folded : VCardText::folded(line)) {
        m_card += folded;
        m_card += "\r\n";
    }
}

void VCardWriter::appendPhone(const std::string& number, bool first)
{
    if (number.empty())
        return;
    if (m_version == Version::V4_0)
        appendLine(std::string("TEL;VALUE=text;PREF=") + (first ? "1" : "2") + ":" +
                   VCardText::escaped(number));
    else
        appendLine(std::string("TEL;TYPE=") + (first ? "VOICE,PREF" : "VOICE") + ":" +
                   VCardText::escaped(number));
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
    appendPhone(contact.telefon1, true);
    appendPhone(contact.telefon2, contact.telefon1.empty());
    m_card += "END:VCARD\r\n";
    m_out.write(m_card.data(), static_cast<std::streamsize>(m_card.size()));
}

} // namespace exchange
