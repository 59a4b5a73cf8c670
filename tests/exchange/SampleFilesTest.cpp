// Files as address books and phones write them, read with the format told from the content.
#include "ContactFileReader.h"
#include "ContactMatchers.h"

#include <gtest/gtest.h>

using exchange::ContactFileReader;
using exchange::Notice;

namespace {

// The build supplies the directory through a macro.
const std::filesystem::path kSamples = PELINTA_EXCHANGE_SAMPLES;

// Entries are expected in the order the file gives them.
struct Sample {
    const char* file;
    std::vector<Fields> expected;
};

TEST(SampleFiles, GiveTheirEntriesWithTheTwoBestNumbers)
{
    // Fields are first name, last name and two numbers. A contact with a single number, such as
    // "Oguz", leaves the last field empty. The third contact of google.csv has no name and is
    // still expected, with its number alone.
    const std::vector<Sample> samples = {
        {"android-2.1.vcf",
         {{"Gülşen", "Çakıroğlu", "0532 401 22 10", "0224 233 40 50"},
          {"Kuaför", "İpek", "0505 700 80 90", "0212 292 11 00"},
          {"Oguz", "Demir", "0312 466 00 01", ""}}},
        {"iphone-3.0.vcf",
         {{"Elif Su", "Yıldız", "+90 532 000 00 01", "+90 533 000 00 02"},
          {"Cem", "Şahin", "0544 000 00 05", "0232 000 00 04"}}},
        {"outlook-2.1-1254.vcf", {{"Ümit", "Öztürk", "(0532) 555 12 34", "(0216) 555 12 34"}}},
        {"thunderbird-4.0.vcf", {{"Mert", "Kaya", "0533 222 22 22", "0312 111 11 11"}}},
        {"google.csv",
         {{"Deniz", "Aydın", "0532 123 45 67", "0533 765 43 21"},
          {"Hakan Ali", "Koç", "0216 111 11 11", "0216 000 00 00"},
          {"", "", "0555 555 55 55", ""}}},
        {"outlook.csv",
         {{"Selin", "Arslan", "0542 111 00 99", "0312 444 33 22"},
          {"Kemal", "Toprak", "0212 100 20 30", "0850 000 11 22"}}},
        {"outlook-tr.csv",
         {{"Gökçe", "Işık", "0533 600 70 80", "0224 300 40 50"},
          {"Şükrü Çağlar", "Öğüt", "0462 200 30 40", ""}}},
        {"thunderbird.csv", {{"Burak", "Çelik", "0535 400 50 62", "0232 400 50 60"}}},
    };
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.file);
        // Whole lists are compared, so a missing, extra or reordered entry fails as well as a
        // wrong field.
        EXPECT_EQ(fieldsOf(ContactFileReader::read(kSamples / sample.file).contacts),
                  sample.expected);
    }
}

TEST(SampleFiles, NoteWhatTheyLeaveOutAndHowTheyWereDecoded)
{
    // Returns the notices as text and fails on any that is not a plain note, so each use below
    // also checks the level.
    const auto notes = [](const char* file) {
        std::vector<std::string> texts;
        for (const Notice& n : ContactFileReader::read(kSamples / file).notices) {
            EXPECT_EQ(n.level, Notice::Level::Note);
            texts.push_back(n.describe());
        }
        return texts;
    };
    // Notices begin with the path as it was passed to the reader, so the expected text has to be
    // built from the same path.
    const std::string google = (kSamples / "google.csv").string();
    EXPECT_EQ(notes("google.csv"),
              std::vector<std::string>{google + ":1: note: columns ignored: Phonetic First Name, "
                                                "Nickname, Birthday, Notes, Labels, E-mail 1 - "
                                                "Label, E-mail 1 - Value"});
    const std::vector<std::string> turkish = notes("outlook-tr.csv");
    // Both elements are indexed below, so the count has to hold first.
    ASSERT_EQ(turkish.size(), 2u);
    EXPECT_NE(turkish[0].find("read as Windows-1254"), std::string::npos);
    // "Şirket" matches only if the bytes were decoded as the first note says, so this checks the
    // conversion of the header too.
    EXPECT_NE(turkish[1].find("columns ignored: Unvan, Şirket, E-posta Adresi"), std::string::npos);
    // A file that leaves nothing worth noting must give an empty list, not an empty note.
    EXPECT_TRUE(notes("iphone-3.0.vcf").empty());
}

} // namespace
