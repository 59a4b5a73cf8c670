/*
 * Makes phone book entries from weighted name lists and a small random number generator. next()
 * draws the surname first, because the first name may borrow its initial, then the first name,
 * then one or two telephone numbers. Every draw advances m_state, so adding, dropping or moving
 * one changes all entries after it. The table of wanted hashes is the only other state:
 * uniqueFirstName looks a candidate up there without counting it, then counts the one it settles
 * on and adds a number if that was wanted before.
 */
#include "NameGenerator.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace tools {
namespace {

// Most common first, roughly as often as they are given.
const std::vector<const char*> kMaleNames = {
    "Mehmet", "Mustafa", "Ahmet",   "Ali",     "Hüseyin",  "Hasan",  "İbrahim",  "İsmail",
    "Osman",  "Yusuf",   "Murat",   "Ömer",    "Ramazan",  "Halil",  "Süleyman", "Abdullah",
    "Mahmut", "Recep",   "Salih",   "Fatih",   "Kadir",    "Emre",   "Hakan",    "Adem",
    "Kemal",  "Yaşar",   "Bekir",   "Musa",    "Metin",    "Şükrü",  "Serkan",   "Orhan",
    "Burak",  "Uğur",    "Cem",     "Can",     "Çağrı",    "Çağlar", "Cengiz",   "Erkan",
    "Gökhan", "Onur",    "Sinan",   "Tolga",   "Volkan",   "Yavuz",  "Ercan",    "Erdem",
    "Eren",   "Oğuz",    "Oğuzhan", "Barış",   "Berk",     "Kerem",  "Kaan",     "Tuncay",
    "Tarık",  "Şahin",   "Şenol",   "Selim",   "Sezgin",   "Cihan",  "Caner",    "Ozan",
    "Özgür",  "Özkan",   "İlker",   "İlhan",   "İrfan",    "İsmet",  "Ilgaz",    "Işık",
    "Ümit",   "Deniz",   "Doğan",   "Doğukan", "Görkem",   "Harun",  "Levent",   "Nihat",
    "Necati", "Rıza",    "Rıdvan",  "Sadık",   "Tahsin",   "Yiğit",  "Zeki",     "Ziya",
    "Arda",   "Alper",   "Batuhan", "Bülent",  "Cüneyt",   "Ferhat", "Furkan",   "Güven",
    "Hamza",  "Hikmet",  "Kürşat",  "Mert",    "Muhammet", "Nuri",   "Polat",    "Savaş",
    "Tamer",  "Turgut",  "Ufuk",    "Vedat",   "Yunus",
};

// Position sets the weight here too, so a name added at the front becomes frequent and pushes the
// others down a rank. "Ümit" and "Deniz" are in the male list as well; the uniqueness table goes
// by the written name alone, so both uses count together.
const std::vector<const char*> kFemaleNames = {
    "Ayşe",   "Fatma",   "Emine",  "Hatice", "Zeynep", "Elif",    "Meryem", "Şerife", "Zehra",
    "Sultan", "Hanife",  "Merve",  "Havva",  "Zeliha", "Esra",    "Fadime", "Özlem",  "Hacer",
    "Melek",  "Yasemin", "Hülya",  "Derya",  "Dilek",  "Büşra",   "Gül",    "Gülsüm", "Gülşen",
    "Gülay",  "Sevgi",   "Songül", "Kübra",  "Leyla",  "Rabia",   "Ebru",   "Tuğba",  "Sibel",
    "Seda",   "Sevim",   "Şeyma",  "Şule",   "Nur",    "Nurcan",  "Nuray",  "Özge",   "Öznur",
    "Ümran",  "Ümmühan", "Çiğdem", "Canan",  "Cansu",  "Ceren",   "Damla",  "Duygu",  "Ece",
    "Eda",    "Ela",     "Esin",   "Filiz",  "Gizem",  "Gökçe",   "Hande",  "Irmak",  "Işıl",
    "Işın",   "İpek",    "İlknur", "İrem",   "Kader",  "Lale",    "Melike", "Meltem", "Nazlı",
    "Nesrin", "Pınar",   "Reyhan", "Selin",  "Sema",   "Serap",   "Sinem",  "Tülay",  "Tülin",
    "Yıldız", "Zerrin",  "Aslı",   "Aysel",  "Aynur",  "Ayten",   "Belgin", "Birsen", "Burcu",
    "Dilara", "Esma",    "Feride", "Gonca",  "Hilal",  "Nilüfer", "Ümit",   "Deniz",
};

// Also most common first. Both halves of a double surname come from this list.
const std::vector<const char*> kSurnames = {
    "Yılmaz",  "Kaya",    "Demir",  "Şahin",    "Çelik",    "Yıldız",   "Yıldırım", "Öztürk",
    "Aydın",   "Özdemir", "Arslan", "Doğan",    "Kılıç",    "Aslan",    "Çetin",    "Kara",
    "Koç",     "Kurt",    "Özkan",  "Şimşek",   "Polat",    "Özcan",    "Korkmaz",  "Çakır",
    "Erdoğan", "Yavuz",   "Can",    "Acar",     "Şen",      "Aktaş",    "Güler",    "Yalçın",
    "Güneş",   "Bozkurt", "Bulut",  "Keskin",   "Ünal",     "Turan",    "Gül",      "Özer",
    "Işık",    "Kaplan",  "Avcı",   "Sarı",     "Tekin",    "Taş",      "Köse",     "Yüksel",
    "Ateş",    "Aksoy",   "Yiğit",  "Çiftçi",   "Güven",    "Kahraman", "Tunç",     "Uçar",
    "Akın",    "Altun",   "Sönmez", "Kılınç",   "Karataş",  "Demirci",  "Coşkun",   "Bayram",
    "Uysal",   "Türk",    "Erdem",  "Durmaz",   "Oral",     "İnce",     "İpek",     "Ilgın",
    "Öz",      "Özgür",   "Akgül",  "Ekinci",   "Karakaya", "Aydoğan",  "Baysal",   "Çalışkan",
    "Dinç",    "Duman",   "Eren",   "Gündoğdu", "Gürbüz",   "Karaca",   "Karakuş",  "Metin",
    "Oğuz",    "Orhan",   "Sezer",  "Soylu",    "Tan",      "Toprak",   "Uzun",     "Yazıcı",
    "Yücel",   "Zengin",  "Çınar",  "Ilıcak",   "Şeker",    "Tuna",     "Ergün",
};

// Unlike the names, the forms of address are drawn with equal chances, so their order has no
// meaning.
const std::vector<const char*> kMaleAddresses = {"Bey", "Abi", "Amca", "Usta", "Hoca", "Dayı"};
const std::vector<const char*> kFemaleAddresses = {"Hanım", "Abla", "Teyze", "Yenge"};

// Without the leading 0, which mobileNumber puts in front. These and the area codes are drawn
// evenly.
const std::vector<const char*> kMobilePrefixes = {
    "530", "531", "532", "533", "535", "536", "537", "538", "539", "541", "542", "543",
    "544", "545", "546", "505", "506", "507", "551", "552", "553", "554", "555", "559",
};
const std::vector<const char*> kAreaCodes = {
    "212", "216", "312", "232", "224", "242", "322", "332", "262", "352", "462", "442",
};

// Zipf-like weights: the k-th name is given about 1 / (k + 4) as often as names overall.
std::vector<double> cumulativeWeights(size_t count)
{
    // Each element is the sum of the weights up to and including its rank: 1/4, then 1/4 + 1/5 =
    // 0.45, then about 0.617. The last element is the total, which pick uses to scale its random
    // point.
    std::vector<double> cumulative;
    double total = 0;
    for (size_t rank = 0; rank < count; ++rank) {
        total += 1.0 / static_cast<double>(rank + 4);
        cumulative.push_back(total);
    }
    return cumulative;
}

// Tells the lists apart by address, not by content, so callers must pass the list object itself: a
// copy of a first-name list would get the surname weights. The sums are worked out once, on the
// first call.
const std::vector<double>& weightsFor(const std::vector<const char*>& names)
{
    static const std::vector<double> male = cumulativeWeights(kMaleNames.size());
    static const std::vector<double> female = cumulativeWeights(kFemaleNames.size());
    static const std::vector<double> surnames = cumulativeWeights(kSurnames.size());
    if (&names == &kMaleNames)
        return male;
    if (&names == &kFemaleNames)
        return female;
    return surnames;
}

std::string firstCharacter(const std::string& text)
{
    // In UTF-8 the bytes after a character's first have the form 10xxxxxx, so the loop takes them
    // along: "Şahin" gives the two bytes of "Ş", not half a letter. An empty text gives an empty
    // result.
    size_t end = 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return text.substr(0, end);
}

std::string withoutTurkishLetters(std::string text)
{
    static const std::pair<const char*, const char*> kPlain[] = {
        {"ç", "c"}, {"Ç", "C"}, {"ğ", "g"}, {"Ğ", "G"}, {"ı", "i"}, {"İ", "I"},
        {"ö", "o"}, {"Ö", "O"}, {"ş", "s"}, {"Ş", "S"}, {"ü", "u"}, {"Ü", "U"},
    };
    for (const auto& [turkish, plain] : kPlain) {
        std::string from(turkish);
        // The search goes on from the place just replaced; that is enough because an ASCII letter
        // can't match a Turkish one. "Çağrı" becomes "Cagri".
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), plain);
    }
    return text;
}

std::string turkishCase(const std::string& text, bool upper)
{
    // The Turkish locale matters for the two letters i: "Ali" becomes "ALİ" and "Işık" becomes
    // "ışık", where other rules would give "ALI" and "işık".
    static const icu::Locale turkish("tr");
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    if (upper)
        unicode.toUpper(turkish);
    else
        unicode.toLower(turkish);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace

NameGenerator::NameGenerator(std::uint64_t seed) : m_state(seed)
{
}

// splitmix64: small, fast, and the same on every platform (unlike the standard distributions).
std::uint64_t NameGenerator::random()
{
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Scales a 64-bit random value to 0 .. bound - 1 by keeping the upper half of the 128-bit product.
// A draw of 2^63 with bound 100 gives 50. The result is always less than a non-zero bound, so it
// can index a list of that size.
std::uint64_t NameGenerator::below(std::uint64_t bound)
{
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(random()) * bound) >> 64);
}

bool NameGenerator::chance(int percent)
{
    // chance(3) holds for the draws 0, 1 and 2 out of 0 to 99; 0 percent never holds and 100
    // always does.
    return below(100) < static_cast<std::uint64_t>(percent);
}

const char* NameGenerator::pick(const std::vector<const char*>& names,
                                const std::vector<double>& cumulative)
{
    // The top 53 bits fill a double's precision, giving a fraction from 0 up to but not including
    // 1, which is then stretched to the total weight. cumulative must not be empty and must belong
    // to names.
    double point = static_cast<double>(random() >> 11) * 0x1.0p-53 * cumulative.back();
    size_t index = 0;
    // Stops at the first sum above the point: 0.3 passes 0.25 and stops at 0.45, the second name.
    // The bound on index keeps the result on the last name even if rounding puts the point at the
    // total.
    while (index + 1 < cumulative.size() && cumulative[index] <= point)
        ++index;
    return names[index];
}

std::string NameGenerator::digits(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += static_cast<char>('0' + below(10));
    return out;
}

std::string NameGenerator::mobileNumber()
{
    std::string prefix = kMobilePrefixes[below(kMobilePrefixes.size())];
    return "0" + prefix + " " + digits(3) + " " + digits(2) + " " + digits(2);
}

std::string NameGenerator::landLineNumber()
{
    // The subscriber number starts with 2 to 9, never with 0 or 1.
    std::string area = kAreaCodes[below(kAreaCodes.size())];
    return "(0" + area + ") " + std::to_string(2 + below(8)) + digits(2) + " " + digits(2) + " " +
           digits(2);
}

std::string NameGenerator::surname()
{
    // No surname at all; uniqueFirstName then has no initial to add.
    if (chance(3))
        return {};
    std::string name = pick(kSurnames, weightsFor(kSurnames));
    if (chance(2))
        name += std::string("-") + pick(kSurnames, weightsFor(kSurnames));
    return name;
}

std::string NameGenerator::typedLikeAPerson(const std::string& text)
{
    // One roll decides, so at most one change is made: 0 to 2 lower case, 3 and 4 capitals, 5 to 7
    // no Turkish letters, and the other 92 in 100 unchanged.
    std::uint64_t roll = below(100);
    if (roll < 3)
        return turkishCase(text, false);
    if (roll < 5)
        return turkishCase(text, true);
    if (roll < 8)
        return withoutTurkishLetters(text);
    return text;
}

namespace {

std::uint64_t nameHash(const std::string& name)
{
    return std::hash<std::string>{}(name) | 1; // never 0, which marks a free slot
}

} // namespace

bool NameGenerator::wasWanted(const std::string& name) const
{
    // Before the first timesWanted call there are no slots, and the mask below would wrap round to
    // a huge number.
    if (m_wantedHashes.empty())
        return false;
    std::uint64_t hash = nameHash(name);
    size_t mask = m_wantedHashes.size() - 1;
    // Ends at the first free slot. There always is one, because timesWanted grows the table before
    // it gets more than three quarters full.
    for (size_t slot = hash & mask; m_wantedHashes[slot] != 0; slot = (slot + 1) & mask) {
        if (m_wantedHashes[slot] == hash)
            return true;
    }
    return false;
}

int NameGenerator::timesWanted(const std::string& name)
{
    // Also true for the empty table, which starts with 1024 slots. That size doubles when 768
    // names are held and one more call comes in. The size must stay a power of two, since the mask
    // stands in for a remainder.
    if (4 * (m_wantedSize + 1) > 3 * m_wantedHashes.size()) {
        std::vector<std::uint64_t> hashes = std::move(m_wantedHashes);
        std::vector<int> counts = std::move(m_wantedCounts);
        m_wantedHashes.assign(std::max<size_t>(1024, hashes.size() * 2), 0);
        m_wantedCounts.assign(m_wantedHashes.size(), 0);
        size_t mask = m_wantedHashes.size() - 1;
        for (size_t i = 0; i < hashes.size(); ++i) {
            if (hashes[i] == 0)
                continue;
            // Slots depend on the mask, so every hash is placed anew along with its count. The old
            // hashes are all different, so only a free slot has to be looked for, and m_wantedSize
            // stays as it is.
            size_t slot = hashes[i] & mask;
            while (m_wantedHashes[slot] != 0)
                slot = (slot + 1) & mask;
            m_wantedHashes[slot] = hashes[i];
            m_wantedCounts[slot] = counts[i];
        }
    }
    std::uint64_t hash = nameHash(name);
    size_t mask = m_wantedHashes.size() - 1;
    size_t slot = hash & mask;
    while (m_wantedHashes[slot] != 0 && m_wantedHashes[slot] != hash)
        slot = (slot + 1) & mask;
    if (m_wantedHashes[slot] == 0) {
        m_wantedHashes[slot] = hash;
        ++m_wantedSize;
    }
    // The count includes this call, so 1 means the name is new.
    return ++m_wantedCounts[slot];
}

std::string NameGenerator::uniqueFirstName(const std::string& surname)
{
    bool male = chance(50);
    const std::vector<const char*>& names = male ? kMaleNames : kFemaleNames;
    const std::vector<const char*>& addresses = male ? kMaleAddresses : kFemaleAddresses;
    std::string given = pick(names, weightsFor(names));
    // A second name equal to the first is drawn once more, now evenly over the list; that draw is
    // not checked again.
    auto secondName = [&] {
        std::string second = pick(names, weightsFor(names));
        return second == given ? std::string(names[below(names.size())]) : second;
    };
    std::string initial = surname.empty() ? std::string() : " " + firstCharacter(surname) + ".";

    std::string name = given;
    // Out of 100: 45 the given name alone, 20 with a second name, 20 with the surname's initial,
    // 15 with a form of address. Without a surname the 20 for the initial stay with the given name
    // alone.
    std::uint64_t form = below(100);
    if (form >= 45 && form < 65)
        name += " " + secondName();
    else if (form >= 65 && form < 85 && !initial.empty())
        name += initial;
    else if (form >= 85)
        name += std::string(" ") + addresses[below(addresses.size())];

    // Taken: write it out the way a person would to tell the two apart, then add a number.
    std::string candidate = typedLikeAPerson(name);
    if (wasWanted(candidate)) {
        std::string fuller = given + " " + secondName();
        // Tried from short to long: two names, then the initial, then the whole surname. If all
        // three are taken, the last one tried goes on to be numbered.
        const std::string endings[] = {"", initial, surname.empty() ? "" : " " + surname};
        for (const std::string& ending : endings) {
            candidate = typedLikeAPerson(fuller + ending);
            if (!wasWanted(candidate))
                break;
        }
    }
    // Names never end in a digit, so "<name> <n>" cannot collide with any other entry.
    int seen = timesWanted(candidate);
    // A candidate wanted for the second time gets " 2", for the third time " 3".
    if (seen == 1)
        return candidate;
    return candidate + " " + std::to_string(seen);
}

std::vector<std::string> NameGenerator::next()
{
    std::string last = surname();
    std::string first = uniqueFirstName(last);
    std::string phone1 = chance(75) ? mobileNumber() : landLineNumber();
    std::string phone2;
    if (chance(50))
        phone2 = chance(50) ? landLineNumber() : mobileNumber();
    // The order must match the table's fields, since the bulk load takes the values by position.
    return {std::move(first), std::move(last), std::move(phone1), std::move(phone2)};
}

} // namespace tools
