#pragma once

// Made-up but believable phone book entries, for demos, tests and benchmarks.
//
// First names and surnames are drawn from lists of common Turkish names, the common ones much
// more often than the rare ones (so many entries share their first letters). A phone book keeps
// one entry per first name, so the first name is made unique the way people do it by hand: a
// second given name ("Mehmet Ali"), a surname initial ("Ayşe K."), a form of address
// ("Hasan Amca"), and as a last resort a number ("Mehmet 2"). A few entries are typed the way
// people type on a phone: all in lower case, all in capitals, or without the Turkish letters
// ("Cagri", "Ismail").
//
// Telephone numbers are mobile ("0532 123 45 67") or land lines ("(0212) 555 12 34"); about
// half of the entries have a second number.
//
// The sequence depends only on the seed: the first N entries are the same whatever is asked
// for afterwards, on every machine.
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

class NameGenerator {
public:
    static constexpr std::uint64_t kDefaultSeed = 19230429;

    explicit NameGenerator(std::uint64_t seed = kDefaultSeed);

    // The next entry: AD, SOYAD, TELEFON1, TELEFON2. AD differs from every AD returned before.
    std::vector<std::string> next();

private:
    std::uint64_t random();
    std::uint64_t below(std::uint64_t bound);
    bool chance(int percent);
    const char* pick(const std::vector<const char*>& names, const std::vector<double>& cumulative);

    std::string firstName();
    std::string surname();
    std::string uniqueFirstName(const std::string& surname);
    std::string typedLikeAPerson(const std::string& text);
    std::string mobileNumber();
    std::string landLineNumber();
    std::string digits(int count);

    // How often a first name was wanted before; counts it as wanted once more.
    int timesWanted(const std::string& name);
    bool wasWanted(const std::string& name) const;

    std::uint64_t m_state;
    // How often each first name was wanted; a name wanted again gets a number after it. The names
    // are held by their 64-bit hashes in an open-addressed table, which keeps a million of them in
    // a few megabytes. Two names with one hash would share a count: the second would get a number
    // it did not need, and stay unique all the same.
    std::vector<std::uint64_t> m_wantedHashes; // 0: free slot
    std::vector<int> m_wantedCounts;
    size_t m_wantedSize = 0;
};

} // namespace tools
