#include "CardEdit.h"
#include "CardSamples.h"
#include "ExchangeError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

using exchange::CardEdit;
using exchange::Contact;

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

// The lines of `a` that `b` does not have, as many times as they are missing.
std::vector<std::string> missingFrom(const std::string& a, const std::string& b)
{
    std::map<std::string, int> count;
    for (const std::string& line : linesOf(b))
        ++count[line];
    std::vector<std::string> missing;
    for (const std::string& line : linesOf(a)) {
        if (count[line]-- <= 0)
            missing.push_back(line);
    }
    std::sort(missing.begin(), missing.end());
    return missing;
}

std::vector<std::string> sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

Contact entryOf(const std::string& card)
{
    const auto entry = CardEdit::entryOf(card);
    EXPECT_TRUE(entry);
    return entry ? entry->contact : Contact{};
}

Contact entry(std::string ad, std::string soyad, std::string telefon1, std::string telefon2)
{
    Contact contact;
    contact.ad = std::move(ad);
    contact.soyad = std::move(soyad);
    contact.telefon1 = std::move(telefon1);
    contact.telefon2 = std::move(telefon2);
    return contact;
}

struct EditCase {
    std::string what;
    std::string card;
    std::function<void(Contact&)> edit;
    std::vector<std::string> removed; // lines of the card that go
    std::vector<std::string> added;   // lines that come
    // The TELEFON2 that the changed card gives where it is not the entry's: a number the card
    // had besides the two that moves up when TELEFON2 is emptied.
    std::optional<std::string> readBackTelefon2 = std::nullopt;
};

// Each case's card changed as it says: the lines that go and come, and the card read back.
void expectEdits(const std::vector<EditCase>& cases)
{
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string card = crlf(c.card);
        Contact changed = entryOf(card);
        c.edit(changed);
        const std::string edited = CardEdit::applied(card, changed);
        EXPECT_EQ(missingFrom(card, edited), sorted(c.removed)) << edited;
        EXPECT_EQ(missingFrom(edited, card), sorted(c.added)) << edited;
        if (c.readBackTelefon2)
            changed.telefon2 = *c.readBackTelefon2;
        EXPECT_EQ(entryOf(edited), changed) << edited;
    }
}

} // namespace

TEST(CardEdit, EntriesAreWhatAnImportMakesOfTheCards)
{
    struct Case {
        const char* card;
        std::string uid;
        Contact contact;
    };
    for (const Case& c : std::vector<Case>{
             {kRichCard30, "3f1b-ayse",
              entry("Ayşe Nur", "Yılmaz", "+90 532 111 22 33", "0212 444 55 66")},
             {kCard21, "", entry("Mehmet", "Öztürk", "05321234567", "02121234567")},
             {kCard40, "urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1",
              entry("Can", "Demir", "+90-533-000-0001", "+90-212-000-0002")},
             {kBareCard30, "bare-1", entry("Zeynep", "Kaya", "", "")},
             {"BEGIN:VCARD\r\nVERSION:3.0\r\nN:  Yılmaz ;;;;\r\nUID: u \r\nEND:VCARD\r\n", "u",
              entry("Yılmaz", "", "", "")},
         }) {
        SCOPED_TRACE(c.card);
        const auto read = CardEdit::entryOf(crlf(c.card));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->uid, c.uid);
        EXPECT_EQ(read->contact, c.contact);
    }
    EXPECT_FALSE(CardEdit::entryOf("BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:1\r\nEND:VCARD\r\n"));
    EXPECT_THROW(CardEdit::entryOf("BEGIN:VCARD\r\nN:A;B\r\n"), exchange::ExchangeError);
    EXPECT_THROW(CardEdit::entryOf(crlf(std::string(kCard40) + kBareCard30)),
                 exchange::ExchangeError);
}

TEST(CardEdit, ACardWrittenFromItsOwnEntryComesBackUnchanged)
{
    for (const char* sample : {kRichCard30, kCard21, kCard40, kBareCard30}) {
        SCOPED_TRACE(sample);
        const std::string card = crlf(sample);
        EXPECT_EQ(CardEdit::applied(card, entryOf(card)), card);
        // Line ends and a byte order mark are the only things that may change.
        EXPECT_EQ(CardEdit::applied("\xEF\xBB\xBF" + std::string(sample), entryOf(card)), card);
    }
}

TEST(CardEdit, OnlyTheLinesOfChangedFieldsAreRewritten)
{
    const std::vector<EditCase> cases{
        {"surname",
         kRichCard30,
         [](Contact& c) { c.soyad = "Kaya"; },
         {"N:Yılmaz;Ayşe;Nur;Dr.;", "FN:Dr. Ayşe Nur Yılmaz"},
         {"N:Kaya;Ayşe Nur;;Dr.;", "FN:Ayşe Nur Kaya"}},
        {"first name with a comma",
         kRichCard30,
         [](Contact& c) { c.ad = "Ayşe, Nur"; },
         {"N:Yılmaz;Ayşe;Nur;Dr.;", "FN:Dr. Ayşe Nur Yılmaz"},
         {"N:Yılmaz;Ayşe\\, Nur;;Dr.;", "FN:Ayşe\\, Nur Yılmaz"}},
        {"grouped preferred number",
         kRichCard30,
         [](Contact& c) { c.telefon1 = "+90 555 000 00 00"; },
         {"item1.TEL;type=CELL;type=VOICE;type=pref:+90 532 111 22 33"},
         {"item1.TEL;type=CELL;type=VOICE;type=pref:+90 555 000 00 00"}},
        {"second number emptied",
         kRichCard30,
         [](Contact& c) { c.telefon2.clear(); },
         {"TEL;TYPE=HOME:0212 444 55 66"},
         {},
         "0216 777 88 99"},
        {"numbers swapped",
         kRichCard30,
         [](Contact& c) { std::swap(c.telefon1, c.telefon2); },
         {"item1.TEL;type=CELL;type=VOICE;type=pref:+90 532 111 22 33",
          "TEL;TYPE=HOME:0212 444 55 66"},
         {"item1.TEL;type=CELL;type=VOICE;type=pref:0212 444 55 66",
          "TEL;TYPE=HOME:+90 532 111 22 33"}},
        {"2.1 name in quoted-printable",
         kCard21,
         [](Contact& c) { c.ad = "Ahmet Can"; },
         {"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=96zt=C3=BCrk;Mehmet;;;",
          "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Mehmet =C3=96zt=C3=BCrk"},
         {"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=96zt=C3=BCrk;Ahmet Can;;;",
          "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Ahmet Can =C3=96zt=C3=BCrk"}},
        {"2.1 name in quoted-printable with a blank where the line breaks",
         kCard21,
         [](Contact& c) { c.ad = std::string(15, 'x') + " Can"; },
         {"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=96zt=C3=BCrk;Mehmet;;;",
          "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Mehmet =C3=96zt=C3=BCrk"},
         {"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=96zt=C3=BCrk;xxxxxxxxxxxxxxx=",
          "=20Can;;;",
          "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:xxxxxxxxxxxxxxx Can =C3=96zt=C3=", "=BCrk"}},
        {"2.1 name in plain ASCII",
         kCard21,
         [](Contact& c) { c.soyad = "Ozturk"; },
         {"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=96zt=C3=BCrk;Mehmet;;;",
          "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Mehmet =C3=96zt=C3=BCrk"},
         {"N:Ozturk;Mehmet;;;", "FN:Mehmet Ozturk"}},
        {"2.1 both numbers",
         kCard21,
         [](Contact& c) {
             c.telefon1 = "05329999999";
             c.telefon2.clear();
         },
         {"TEL;CELL;PREF:05321234567", "TEL;HOME:02121234567"},
         {"TEL;CELL;PREF:05329999999"},
         "02129999999"},
        {"4.0 tel: URI and sort order",
         kCard40,
         [](Contact& c) {
             c.telefon1 = "+90-533-111-1111";
             c.ad = "Cem";
         },
         {"TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+90-533-000-0001",
          "N;SORT-AS=\"Demir,Can\":Demir;Can;;;", "FN:Can Demir"},
         {"TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+90-533-111-1111", "N:Demir;Cem;;;",
          "FN:Cem Demir"}},
        {"numbers and a name where there were none",
         kBareCard30,
         [](Contact& c) {
             c.telefon1 = "0532 1";
             c.telefon2 = "0212 2";
             c.soyad = "Kaya Demir";
         },
         {"FN:Zeynep Kaya"},
         {"N:Kaya Demir;Zeynep;;;", "FN:Zeynep Kaya Demir", "TEL;TYPE=CELL:0532 1",
          "TEL;TYPE=HOME:0212 2"}},
        {"a number whose parameter's quotes are never closed (the broken parameter goes)",
         "BEGIN:VCARD\nVERSION:3.0\nFN:A B\nTEL;TYPE=\"cell:0532 1\nEND:VCARD\n",
         [](Contact& c) { c.telefon1 = "0532 2"; },
         {"TEL;TYPE=\"cell:0532 1"},
         {"TEL:0532 2"}},
        {"a number removed with its folded tail after an empty line, as some servers write",
         "BEGIN:VCARD\nVERSION:3.0\nFN:A B\nTEL:1\n\n\t23\nEND:VCARD\n",
         [](Contact& c) { c.telefon1.clear(); },
         {"TEL:1", "", "\t23"},
         {}},
        {"second number beside an untyped one",
         "BEGIN:VCARD\nVERSION:3.0\nFN:A B\nTEL:1\nEND:VCARD\n",
         [](Contact& c) { c.telefon2 = "2"; },
         {},
         {"TEL;TYPE=VOICE:2"}},
    };
    expectEdits(cases);
}

// Two TEL lines that give one number give it once; the number changes, or goes, on both, so that
// the other line does not bring the old number back.
TEST(CardEdit, TelLinesWithOneNumberChangeTogether)
{
    const char* const card30 = "BEGIN:VCARD\nVERSION:3.0\nFN:Ali Kaya\nTEL;TYPE=CELL:0532 1\n"
                               "TEL;TYPE=HOME:0532 1\nTEL;TYPE=WORK:0212 2\nEND:VCARD\n";
    const char* const card40 = "BEGIN:VCARD\nVERSION:4.0\nFN:Ali Kaya\nTEL;TYPE=cell:0532\n"
                               "TEL;VALUE=uri;TYPE=home:tel:0532\nTEL;TYPE=work:0212\nEND:VCARD\n";
    expectEdits({
        {"a number changed",
         card30,
         [](Contact& c) { c.telefon1 = "0555 3"; },
         {"TEL;TYPE=CELL:0532 1", "TEL;TYPE=HOME:0532 1"},
         {"TEL;TYPE=CELL:0555 3", "TEL;TYPE=HOME:0555 3"}},
        {"a number removed",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Ali Kaya\nTEL;TYPE=CELL:0532 1\nTEL;TYPE=HOME:0212 2\n"
         "TEL;TYPE=WORK:0212 2\nEND:VCARD\n",
         [](Contact& c) { c.telefon2.clear(); },
         {"TEL;TYPE=HOME:0212 2", "TEL;TYPE=WORK:0212 2"},
         {}},
        {"one number as text and as a tel: URI, each changed in its own form",
         card40,
         [](Contact& c) { c.telefon1 = "0555 3"; },
         {"TEL;TYPE=cell:0532", "TEL;VALUE=uri;TYPE=home:tel:0532"},
         {"TEL;TYPE=cell:0555 3", "TEL;VALUE=uri;TYPE=home:tel:0555%203"}},
    });
}

// A property is read where it begins only after what it followed: a line without a ':' after a
// base64 value is more of that value, a line that begins with a blank is a folded one. Where an
// edit changes what a line follows, it still reads as the property it was; and the parameters
// the reader takes for a value's character set go with the old value however they are written.
TEST(CardEdit, LinesAroundAnEditReadAsTheyDidBefore)
{
    const std::string label(70, 'x');
    const std::string longTel = "TEL;TYPE=CELL;X-LABEL=" + label + ":0532";
    const std::string crs(80, '\r');
    const std::vector<EditCase> cases{
        {"a rewritten number whose parameters fold before the ':', after a photo",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Ali Kaya\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\n" + longTel +
             "\nEND:VCARD\n",
         [](Contact& c) { c.telefon1 = "0555"; },
         {longTel},
         {"", longTel.substr(0, 75), " " + longTel.substr(75, longTel.find(':') - 75) + ":0555"}},
        {"a property folded before its ':' that comes to follow a photo",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Ali Kaya\nPHOTO;ENCODING=b:AAAA\nTEL:0212\n"
         "X-A;X-B=1\n :2\nEND:VCARD\n",
         [](Contact& c) { c.telefon1.clear(); },
         {"TEL:0212"},
         {""}},
        {"a line that begins with a blank after a base64 number that is rewritten",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Ali Kaya\nTEL;TYPE=CELL;ENCODING=b:MDUz\nMg\n X-A:1\n"
         "END:VCARD\n",
         [](Contact& c) { c.telefon1 = "0555"; },
         {"TEL;TYPE=CELL;ENCODING=b:MDUz", "Mg", " X-A:1"},
         {"TEL;TYPE=CELL:0555", "X-A:1"}},
        {"a character set inside a quoted parameter, as the reader splits it",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Ali Kaya\nN;X-A=\"b;CHARSET=ISO-8859-9;c\":Kaya;Ali;;;\n"
         "END:VCARD\n",
         [](Contact& c) { c.ad = "Şükrü"; },
         {"N;X-A=\"b;CHARSET=ISO-8859-9;c\":Kaya;Ali;;;", "FN:Ali Kaya"},
         {"N;X-A=\"b;c\":Kaya;Şükrü;;;", "FN:Şükrü Kaya"}},
        {"a character set with a blank before its '='",
         "BEGIN:VCARD\nVERSION:3.0\nN;CHARSET =ISO-8859-9:Kaya;Ali;;;\nEND:VCARD\n",
         [](Contact& c) { c.ad = "Şükrü"; },
         {"N;CHARSET =ISO-8859-9:Kaya;Ali;;;"},
         {"N:Kaya;Şükrü;;;", "FN:Şükrü Kaya"}},
        {"a group whose quote is never closed",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Ali Kaya\nit\"em1.TEL;TYPE=CELL:0532\nEND:VCARD\n",
         [](Contact& c) { c.telefon1 = "0555"; },
         {"it\"em1.TEL;TYPE=CELL:0532"},
         {"TEL:0555"}},
        {"line ends before the name, which the reader drops",
         "BEGIN:VCARD\nVERSION:3.0\n" + crs + "N:Kaya;Ali;;;\nFN:Ali Kaya\nEND:VCARD\n",
         [](Contact& c) { c.ad = "Veli"; },
         {crs + "N:Kaya;Ali;;;", "FN:Ali Kaya"},
         {"N:Kaya;Veli;;;", "FN:Veli Kaya"}},
    };
    expectEdits(cases);
}

TEST(CardEdit, LongAndNonAsciiValuesAreFoldedAsTheVersionWants)
{
    const std::string longName(90, 'a');
    for (const char* sample : {kRichCard30, kCard21}) {
        SCOPED_TRACE(sample);
        const std::string card = crlf(sample);
        Contact changed = entryOf(card);
        changed.ad = "Şükrü " + longName;
        const std::string edited = CardEdit::applied(card, changed);
        const std::vector<std::string> added = missingFrom(edited, card);
        EXPECT_GE(added.size(), 4u);
        for (const std::string& line : added)
            EXPECT_LE(line.size(), 75u) << line;
        EXPECT_EQ(entryOf(edited), changed) << edited;
    }
}

TEST(CardEdit, NewCardsAreVersion30WithTheirUid)
{
    const Contact written = entry("Ali Rıza", "Koç", "0532 000", "0212, 111");
    const std::string card = CardEdit::newCard("u-1;2", written);
    EXPECT_EQ(card.rfind("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-1\\;2\r\n", 0), 0u) << card;
    const auto read = CardEdit::entryOf(card);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->uid, "u-1;2");
    EXPECT_EQ(read->contact, written);
}

namespace {

// The property names of a card, each as often as it occurs, folded lines counted once.
std::multiset<std::string> propertyNames(const std::string& card)
{
    std::multiset<std::string> names;
    for (const std::string& line : linesOf(card)) {
        if (line.empty() || line[0] == ' ' || line[0] == '\t')
            continue;
        names.insert(line.substr(0, line.find_first_of(";:")));
    }
    return names;
}

bool hasControlCharacterBut(const std::string& card, std::string_view allowed)
{
    return std::any_of(card.begin(), card.end(), [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 || u == 0x7F) && allowed.find(c) == std::string_view::npos;
    });
}

} // namespace

// A value from the book with a line break or another control character must not add a property
// or break the card: it is left out, the card keeping what it had.
TEST(CardEdit, AValueACardCannotHoldIsLeftOutAndAddsNoProperty)
{
    const std::vector<std::pair<std::string, std::function<void(Contact&, const std::string&)>>>
        fields{{"AD", [](Contact& c, const std::string& v) { c.ad = v; }},
               {"SOYAD", [](Contact& c, const std::string& v) { c.soyad = v; }},
               {"TELEFON1", [](Contact& c, const std::string& v) { c.telefon1 = v; }},
               {"TELEFON2", [](Contact& c, const std::string& v) { c.telefon2 = v; }}};
    for (const char* sample : {kRichCard30, kCard21, kCard40, kBareCard30}) {
        const std::string card = crlf(sample);
        for (const auto& [field, set] : fields) {
            for (const std::string& value :
                 std::vector<std::string>{"0532\r\nEMAIL:x", "0532\nEMAIL:x", "0532\rX-A:1",
                                          std::string("05\0"
                                                      "32",
                                                      5),
                                          "\x1b]0;x\x07", "Kaya D\xc3mir", "\xff", "0532\x7f"}) {
                SCOPED_TRACE(std::string(sample).substr(0, 40) + " " + field);
                const Contact before = entryOf(card);
                Contact changed = before;
                set(changed, value);
                std::vector<std::string> leftOut;
                const std::string edited = CardEdit::applied(card, changed, "card", &leftOut);
                EXPECT_EQ(leftOut, std::vector<std::string>{field});
                EXPECT_EQ(propertyNames(edited), propertyNames(card)) << edited;
                EXPECT_FALSE(hasControlCharacterBut(edited, "\r\n")) << edited;
                EXPECT_EQ(edited.find("\r\n\r\n"), std::string::npos) << edited;
                EXPECT_EQ(entryOf(edited), before) << edited;
            }
        }
    }
    std::vector<std::string> leftOut;
    const std::string made =
        CardEdit::newCard("u-1", entry("Ali", "Kaya", "0532\r\nEMAIL:x", "0212"), &leftOut);
    EXPECT_EQ(leftOut, std::vector<std::string>{"TELEFON1"});
    EXPECT_EQ(made.find("EMAIL"), std::string::npos) << made;
    EXPECT_EQ(entryOf(made), entry("Ali", "Kaya", "0212", ""));
}

// A tel: URI holds its number percent-encoded, and reads back as the number.
TEST(CardEdit, NumbersInTelUrisArePercentEncodedAndReadBack)
{
    const std::string card = crlf(kCard40);
    Contact changed = entryOf(card);
    changed.telefon1 = "0532 00;ext=5,%20";
    const std::string edited = CardEdit::applied(card, changed);
    EXPECT_EQ(missingFrom(edited, card),
              std::vector<std::string>{"TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:"
                                       "tel:0532%2000%3Bext%3D5%2C%2520"});
    EXPECT_EQ(entryOf(edited), changed) << edited;
}

// The name's prefix and suffix stay as the card had them, but for one that would break the new
// line, such as a quoted-printable line break.
TEST(CardEdit, ANamePrefixThatWouldBreakTheLineIsDropped)
{
    for (const std::string& version : std::vector<std::string>{"2.1", "3.0"}) {
        SCOPED_TRACE(version);
        const std::string card =
            "BEGIN:VCARD\r\nVERSION:" + version +
            "\r\nN;ENCODING=QUOTED-PRINTABLE:Y;A;;Dr.=0D=0AEMAIL:x@evil.invalid;"
            "Jr.\r\nFN:A Y\r\nEND:VCARD\r\n";
        Contact changed = entryOf(card);
        changed.ad = "Can";
        const std::string edited = CardEdit::applied(card, changed);
        EXPECT_EQ(propertyNames(edited), propertyNames(card)) << edited;
        EXPECT_EQ(entryOf(edited), changed) << edited;
        EXPECT_NE(edited.find(";Jr."), std::string::npos) << edited;
    }
}
