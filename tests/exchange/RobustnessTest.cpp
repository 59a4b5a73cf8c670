// Files read are outside input: whatever their bytes, reading ends, in entries or in an
// ExchangeError, within bounded time and memory. Mutations of good files reach deeper than random
// bytes would. Longer runs by hand: PELINTA_MUTATIONS=<n> mutations of each file.
#include "ContactFileReader.h"
#include "ExchangeError.h"
#include "Format.h"
#include "ParadoxFixture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

using exchange::ContactFileReader;
using exchange::ExchangeError;
using exchange::Format;

namespace {

const std::filesystem::path kSamples = PELINTA_EXCHANGE_SAMPLES;

std::string contentsOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Overwrites, inserts or deletes a few bytes; header bytes of tables more often, where damage
// reaches the most code.
std::string mutated(std::string bytes, std::mt19937& random, bool favourHeader)
{
    std::uniform_int_distribution<int> count(1, 8), byte(0, 255), kind(0, 3);
    for (int i = count(random); i > 0 && !bytes.empty(); --i) {
        const std::size_t span = favourHeader && kind(random) != 0
                                     ? std::min<std::size_t>(bytes.size(), 0x100)
                                     : bytes.size();
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, span - 1)(random);
        switch (kind(random)) {
        case 0:
            bytes.insert(at, 1, static_cast<char>(byte(random)));
            break;
        case 1:
            bytes.erase(at, 1);
            break;
        default:
            bytes[at] = static_cast<char>(byte(random));
        }
    }
    return bytes;
}

void readAnyway(const std::string& bytes, std::optional<Format> format)
{
    try {
        ContactFileReader::read(bytes, "mutant", {format, {}});
    } catch (const ExchangeError&) {
        // An error naming the fault is a fine answer; a crash, a hang or another exception is not.
    }
}

TEST(Robustness, MutatedFilesOfEveryFormatEndInEntriesOrAnError)
{
    TempDir dir;
    ParadoxTable table;
    for (int i = 0; i < 300; ++i)
        table.records.push_back({"Kişi " + std::to_string(i), "Soyad", "0532", "0212"});
    table.deleted = {5, 6, 7};
    const std::vector<std::pair<std::string, std::optional<Format>>> seeds = {
        {table.write(dir / "telefon.db"), Format::Paradox},
        {contentsOf(kSamples / "android-2.1.vcf"), Format::VCard},
        {contentsOf(kSamples / "iphone-3.0.vcf"), std::nullopt},
        {contentsOf(kSamples / "outlook-2.1-1254.vcf"), Format::VCard},
        {contentsOf(kSamples / "google.csv"), Format::Csv},
        {contentsOf(kSamples / "outlook-tr.csv"), std::nullopt},
    };
    const char* runs = std::getenv("PELINTA_MUTATIONS");
    const int mutations = runs ? std::atoi(runs) : 400;
    std::mt19937 random(20240611);
    for (const auto& [bytes, format] : seeds) {
        for (int i = 0; i < mutations; ++i)
            readAnyway(mutated(bytes, random, format == Format::Paradox), format);
    }
}

TEST(Robustness, DeepAndWideInputStaysFlat)
{
    // Thousands of cards opened and never closed, lines folded ten thousand times, a
    // quoted-printable soft break on every line: no recursion, no quadratic rescans.
    std::string begins;
    for (int i = 0; i < 10000; ++i)
        begins += "BEGIN:VCARD\n";
    EXPECT_THROW(ContactFileReader::read(begins, "x", {Format::VCard, {}}), ExchangeError);

    std::string folded = "BEGIN:VCARD\nFN:A";
    for (int i = 0; i < 10000; ++i)
        folded += "\n b";
    folded += "\nEND:VCARD\n";
    EXPECT_EQ(ContactFileReader::read(folded, "x").contacts.at(0).ad.size(), 10001u);

    std::string soft = "BEGIN:VCARD\nVERSION:2.1\nFN;ENCODING=QUOTED-PRINTABLE:A=";
    for (int i = 0; i < 10000; ++i)
        soft += "\nb=";
    soft += "\nc\nEND:VCARD\n";
    EXPECT_EQ(ContactFileReader::read(soft, "x").contacts.at(0).ad.size(), 10002u);
}

} // namespace
