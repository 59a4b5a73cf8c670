// The sync's rules, one row each, against an address book held in memory: both sides set up, one
// sync, what it reported, and where both sides end once a rerun has nothing left to do. The
// address book is read back as an import reads a card, since that is how the book reads one.
#include "AddressBook.h"
#include "BookSync.h"
#include "CardDavError.h"
#include "LockHolder.h"
#include "MemoryAddressBook.h"
#include "PhoneBook.h"
#include "RunCommand.h"
#include "SyncNoticePrinter.h"
#include "SyncRefused.h"
#include "SyncUndo.h"
#include "TableFile.h"
#include "TempDir.h"
#include "VCardReader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using cardsync::SyncNotice;
using Kind = cardsync::SyncNotice::Kind;
using Entries = std::map<std::string, std::vector<std::string>>; // AD -> SOYAD, TELEFON1, TELEFON2

const std::string kBook = "https://dav.example.org/ayse/contacts/";
const std::string kQuiet =
    "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed";

std::string card(const std::string& given, const std::vector<std::string>& tels,
                 const std::string& extra = {}, const std::string& uid = {})
{
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + (uid.empty() ? given : uid) +
                       "\r\nN:Er;" + given + ";;;\r\nFN:" + given + " Er\r\n";
    for (const std::string& tel : tels)
        text += "TEL;TYPE=CELL:" + tel + "\r\n";
    return text + extra + "END:VCARD\r\n";
}

class SyncSides;

struct Rule {
    const char* rule;
    std::function<void(SyncSides&)> setUp; // both sides as the sync finds them
    std::string line;                      // the sync's report
    std::vector<SyncNotice> notices;
    Entries here, there; // both sides once settled
    // What a rerun tells of, where the rule leaves something for the next sync.
    std::vector<SyncNotice> rerunNotices = {};
};

void PrintTo(const Rule& rule, std::ostream* out)
{
    *out << rule.rule;
}

// Both sides of a sync: a phone book file and an address book in memory.
class SyncSides : public ::testing::Test {
public:
    void SetUp() override
    {
        engine::TableFile::create(m_dir.path(), PhoneBook::TableName, PhoneBook::StoreFields());
    }

    std::unique_ptr<engine::Store> open()
    {
        return engine::TableFile::open(m_dir.path(), PhoneBook::TableName, {});
    }

    void add(const std::vector<std::string>& values) { open()->insert(values); }
    void put(const std::string& name, const std::string& text) { m_remote.create(name, text); }

    // Plain SQL through the sqlite3 shell, as another program of the book.
    void shell(const std::string& sql)
    {
        runCommand({"sqlite3", "-batch", (m_dir / PhoneBook::TableName).string(), sql});
    }

    cardsync::SyncReport sync(cardsync::SyncOptions options = {})
    {
        auto book = open();
        cardsync::BookSync sync(*book, m_remote, options);
        if (options.dryRun)
            return sync.run();
        cardsync::SyncPlan plan = sync.plan();
        if (m_betweenPlanAndWrite) {
            auto hook = std::move(m_betweenPlanAndWrite);
            m_betweenPlanAndWrite = nullptr;
            hook();
        }
        cardsync::SyncReport report = sync.carryOut(std::move(plan));
        releaseLocks();
        return report;
    }

    // The card's text with `from` replaced by `to`, written as a phone writes it.
    void changeCard(const std::string& given, const std::string& from, const std::string& to)
    {
        const carddav::Card& there = m_remote.cardHolding("N:Er;" + given + ";");
        std::string text = there.data;
        text.replace(text.find(from), from.size(), to);
        m_remote.update(there.href, there.etag, text);
    }

    void removeCard(const std::string& given)
    {
        const carddav::Card& there = m_remote.cardHolding("N:Er;" + given + ";");
        m_remote.remove(there.href, there.etag);
    }

    // The card deleted and made again, the same text, under another name (a server restored
    // from a backup made by another program, or a phone that rewrote its address book).
    void moveCard(const std::string& given, const std::string& resourceName)
    {
        const carddav::Card there = m_remote.cardHolding("N:Er;" + given + ";");
        m_remote.remove(there.href, there.etag);
        m_remote.create(resourceName, there.data);
    }

    // Someone holds the entry's edit lock, in a process of their own, until the sync has written.
    void lockEntry(const std::string& ad)
    {
        const pid_t holder = startLockHolder([this] { return open(); }, open()->byKey(ad)->id);
        ASSERT_GT(holder, 0);
        m_holders.push_back(holder);
    }

    void betweenPlanAndWrite(std::function<void()> hook)
    {
        m_betweenPlanAndWrite = std::move(hook);
    }

    Entries entries()
    {
        Entries out;
        open()->scan([&](const engine::Row& row) {
            out[row.values[0]] = {row.values[1], row.values[2], row.values[3]};
        });
        return out;
    }

    Entries cards()
    {
        Entries out;
        for (const carddav::CardRef& ref : m_remote.list()) {
            for (const exchange::Contact& contact : readable(m_remote.card(ref.href))) {
                if (contact.ad.empty())
                    continue; // as an import skips it
                // A second card of one first name shows as "Ali [2]".
                const std::string key = out.contains(contact.ad) ? contact.ad + " [2]" : contact.ad;
                out[key] = {contact.soyad, contact.telefon1, contact.telefon2};
            }
        }
        return out;
    }

    MemoryAddressBook& remote() { return m_remote; }

    // What a row's setUp may ask of its sync besides the rest.
    void syncWith(cardsync::SyncOptions options) { m_options = options; }
    void expectRefused() { m_refused = true; }
    void expectACardHolding(std::string text) { m_cardsHold.push_back(std::move(text)); }

    void expectTheCardsHeld()
    {
        for (const std::string& text : m_cardsHold)
            EXPECT_NO_THROW(m_remote.cardHolding(text)) << text;
    }

    cardsync::SyncOptions m_options;
    bool m_refused = false;
    std::vector<std::string> m_cardsHold;

protected:
    void TearDown() override { releaseLocks(); }

    static std::vector<exchange::Contact> readable(const carddav::Card& card)
    {
        try {
            return exchange::VCardReader::read(card.data, card.href).contacts;
        } catch (const std::exception&) {
            return {};
        }
    }

    void releaseLocks()
    {
        for (pid_t holder : m_holders) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        m_holders.clear();
    }

    TempDir m_dir;
    MemoryAddressBook m_remote;
    std::function<void()> m_betweenPlanAndWrite;
    std::vector<pid_t> m_holders;
};

class SyncRules : public SyncSides, public ::testing::WithParamInterface<Rule> {};

// A notice is as expected when its kind and entry are, and its href and detail where the row
// gives them (a new card's href is made from its entry, which a row cannot know).
void expectNotices(const std::vector<SyncNotice>& got, const std::vector<SyncNotice>& expected)
{
    ASSERT_EQ(cardsync::kindsOf(got), cardsync::kindsOf(expected)) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
        SyncNotice compared = got[i];
        if (expected[i].href.empty())
            compared.href.clear();
        if (expected[i].detail.empty())
            compared.detail.clear();
        EXPECT_EQ(compared, expected[i]);
    }
}

TEST_P(SyncRules, HoldsAndARerunSettles)
{
    const Rule& rule = GetParam();
    rule.setUp(*this);
    if (m_refused) {
        EXPECT_THROW(sync(m_options), cardsync::SyncRefused);
    } else {
        const cardsync::SyncReport report = sync(m_options);
        EXPECT_EQ(report.line(), rule.line);
        expectNotices(report.notices, rule.notices);
    }
    if (!m_options.dryRun && !m_refused) {
        const cardsync::SyncReport rerun = sync();
        expectNotices(rerun.notices, rule.rerunNotices);
        const cardsync::SyncReport last = sync();
        EXPECT_EQ(last.line(), kQuiet) << "the sync settles";
        expectNotices(last.notices, {});
    }
    EXPECT_EQ(entries(), rule.here);
    EXPECT_EQ(cards(), rule.there);
    expectTheCardsHeld();
}

// The book and the address book synced once with Ali, Can and Ece on both sides.
void threeSynced(SyncSides& f)
{
    f.add({"Ali", "Er", "0532 000 00 01", ""});
    f.add({"Can", "Er", "0532 000 00 02", ""});
    f.add({"Ece", "Er", "0532 000 00 03", ""});
    ASSERT_EQ(f.sync().line(),
              "3 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed");
}

const std::vector<std::string> kAli = {"Er", "0532 000 00 01", ""};
const std::vector<std::string> kCan = {"Er", "0532 000 00 02", ""};
const std::vector<std::string> kEce = {"Er", "0532 000 00 03", ""};
const Entries kThree = {{"Ali", kAli}, {"Can", kCan}, {"Ece", kEce}};

// Entries "Kişi <from>" to "Kişi <to - 1>".
Entries numbered(int from, int to)
{
    Entries entries;
    for (int i = from; i < to; ++i)
        entries["Kişi " + std::to_string(i)] = {"Er", "0532 " + std::to_string(i), ""};
    return entries;
}

void numberedSynced(SyncSides& f, int count)
{
    for (const auto& [ad, values] : numbered(0, count))
        f.add({ad, values[0], values[1], values[2]});
    f.sync();
}

const std::string kDeleteSix = "DELETE FROM telefon WHERE AD IN ('Kişi 0', 'Kişi 1', 'Kişi 2', "
                               "'Kişi 3', 'Kişi 4', 'Kişi 5')";

Entries with(Entries entries, const std::string& ad, std::vector<std::string> values)
{
    if (values.empty())
        entries.erase(ad);
    else
        entries[ad] = std::move(values);
    return entries;
}

const std::vector<Rule> kRules =
    {
        {"FirstSyncPairsByFirstNameSameNumbersWrittenOtherwise",
         [](SyncSides& f) {
             f.add({"Ali", "Er", "0532 111 22 33", ""});
             f.put("ali.vcf", card("Ali", {"+90 532 111 22 33"}));
         },
         kQuiet,
         {},
         {{"Ali", {"Er", "0532 111 22 33", ""}}},
         {{"Ali", {"Er", "+90 532 111 22 33", ""}}}},
        {"FirstSyncSameFirstNameOtherNumbersCardWinsBooksVersionKept",
         [](SyncSides& f) {
             f.add({"Ali", "Er", "0532 000 00 09", ""});
             f.put("ali.vcf", card("Ali", {"0532 000 00 01"}));
         },
         "1 card added, 0 changed, 0 removed; 1 entry added, 1 changed, 0 removed",
         {{Kind::DiffersAtFirstSync, "Ali", {}, "Ali (2)"}},
         {{"Ali", kAli}, {"Ali (2)", {"Er", "0532 000 00 09", ""}}},
         {{"Ali", kAli}, {"Ali (2)", {"Er", "0532 000 00 09", ""}}}},
        {"TheBookTakesTheTwoBestNumbersTrimmed",
         [](SyncSides& f) {
             f.put("ali.vcf",
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ali\r\nN:Er;Ali;;;\r\nFN:Ali Er\r\n"
                   "TEL;TYPE=WORK:0212 000 00 03\r\nTEL;TYPE=HOME:0212 000 00 02\r\n"
                   "TEL;TYPE=CELL:  0532 000 00 01  \r\nEND:VCARD\r\n");
         },
         "0 cards added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed",
         {},
         {{"Ali", {"Er", "0532 000 00 01", "0212 000 00 02"}}},
         {{"Ali", {"Er", "0532 000 00 01", "0212 000 00 02"}}}},
        {"ACardWithoutANameIsSkipped",
         [](SyncSides& f) {
             f.put("nameless.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:n\r\nN:;;;;\r\nFN: \r\n"
                                   "TEL:0532\r\nEND:VCARD\r\n");
         },
         kQuiet,
         {{Kind::CardNameless, {}, kBook + "nameless.vcf"}},
         {},
         {}},
        {"AChangeHereRewritesOnlyNamesAndNumbersOfTheCard",
         [](SyncSides& f) {
             f.put("ali.vcf",
                   card("Ali", {"0532 000 00 01"}, "EMAIL;TYPE=HOME:ali@example.org\r\n"));
             f.sync();
             f.shell("UPDATE telefon SET TELEFON1 = '0532 000 00 11' WHERE AD = 'Ali'");
             f.expectACardHolding("\r\nEMAIL;TYPE=HOME:ali@example.org\r\n");
             f.expectACardHolding("\r\nUID:Ali\r\n");
         },
         "0 cards added, 1 changed, 0 removed; 0 entries added, 0 changed, 0 removed",
         {},
         {{"Ali", {"Er", "0532 000 00 11", ""}}},
         {{"Ali", {"Er", "0532 000 00 11", ""}}}},
        {"ANumberEmptiedHereRemovesItsLine",
         [](SyncSides& f) {
             f.put("ali.vcf", card("Ali", {"0532 000 00 01", "0532 000 00 02", "0532 000 00 03"}));
             f.sync();
             f.shell("UPDATE telefon SET TELEFON2 = '' WHERE AD = 'Ali'");
         },
         "0 cards added, 1 changed, 0 removed; 0 entries added, 0 changed, 0 removed",
         {},
         {{"Ali", {"Er", "0532 000 00 01", ""}}},
         // The third number is the card's own: the book never held it, and it stays.
         {{"Ali", {"Er", "0532 000 00 01", "0532 000 00 03"}}}},
        {"ANewNumberHereAddsALine",
         [](SyncSides& f) {
             f.put("ali.vcf", card("Ali", {"0532 000 00 01"}));
             f.sync();
             f.shell("UPDATE telefon SET TELEFON2 = '0212 000 00 09' WHERE AD = 'Ali'");
         },
         "0 cards added, 1 changed, 0 removed; 0 entries added, 0 changed, 0 removed",
         {},
         {{"Ali", {"Er", "0532 000 00 01", "0212 000 00 09"}}},
         {{"Ali", {"Er", "0532 000 00 01", "0212 000 00 09"}}}},
        {"AValueACardCannotHoldIsLeftOutAndTheEntryKeepsIt",
         [](SyncSides& f) {
             threeSynced(f);
             f.shell(
                 "UPDATE telefon SET TELEFON1 = '0532' || char(10) || 'EMAIL:x' WHERE AD = 'Ali'");
         },
         "0 cards added, 1 changed, 0 removed; 0 entries added, 0 changed, 0 removed",
         {{Kind::ValueLeftOut, "Ali", {}, "TELEFON1"}},
         with(kThree, "Ali", {"Er", "0532\nEMAIL:x", ""}),
         kThree,
         // A value left out is not a change the card makes: nothing to tell again.
         {}},
        {"AnEntryWhoseFirstNameNoCardCanHoldIsNotSentAndToldOfOnce",
         [](SyncSides& f) {
             f.add({"Ali\x01", "Er", "0532 000 00 01", ""});
         },
         kQuiet,
         {{Kind::FirstNameNotWritable, "Ali\x01"}},
         {{"Ali\x01", kAli}},
         {},
         {}},
        {"NewEntriesBecomeCardsAndNewCardsEntries",
         [](SyncSides& f) {
             threeSynced(f);
             f.shell("INSERT INTO telefon (AD, SOYAD, TELEFON1) VALUES ('Gül', 'Er', '0505')");
             f.put("deniz.vcf", card("Deniz", {"0533"}));
         },
         "1 card added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed",
         {},
         with(with(kThree, "Gül", {"Er", "0505", ""}), "Deniz", {"Er", "0533", ""}),
         with(with(kThree, "Gül", {"Er", "0505", ""}), "Deniz", {"Er", "0533", ""})},
        {"ADeletionOnEitherSideDeletesOnTheOther",
         [](SyncSides& f) {
             threeSynced(f);
             f.shell("DELETE FROM telefon WHERE AD = 'Ali'");
             f.removeCard("Can");
         },
         "0 cards added, 0 changed, 1 removed; 0 entries added, 0 changed, 1 removed",
         {},
         {{"Ece", kEce}},
         {{"Ece", kEce}}},
        // SQLite gives the row added after the last one was removed that one's id.
        {"AnEntryAddedUnderARemovedEntrysIdGetsACardOfItsOwn",
         [](SyncSides& f) {
             threeSynced(f);
             f.changeCard("Ece", "END:VCARD", "EMAIL:ece@example.org\r\nEND:VCARD");
             f.sync();
             const std::int64_t ece = f.open()->byKey("Ece")->id;
             f.shell("DELETE FROM telefon WHERE AD = 'Ece';"
                     "INSERT INTO telefon (AD, SOYAD, TELEFON1) VALUES ('Gül', 'Su', '0544')");
             ASSERT_EQ(f.open()->byKey("Gül")->id, ece)
                 << "the id was not reused: this shows nothing";
         },
         "1 card added, 0 changed, 1 removed; 0 entries added, 0 changed, 0 removed",
         {},
         with(with(kThree, "Ece", {}), "Gül", {"Su", "0544", ""}),
         with(with(kThree, "Ece", {}), "Gül", {"Su", "0544", ""})},
        {"AChangeOnEitherSideGoesToTheOther",
         [](SyncSides& f) {
             threeSynced(f);
             f.shell("UPDATE telefon SET SOYAD = 'Kaya' WHERE AD = 'Ali'");
             f.changeCard("Can", "0532 000 00 02", "0532 000 00 22");
         },
         "0 cards added, 1 changed, 0 removed; 0 entries added, 1 changed, 0 removed",
         {},
         with(with(kThree, "Ali", {"Kaya", "0532 000 00 01", ""}), "Can",
              {"Er", "0532 000 00 22", ""}),
         with(with(kThree, "Ali", {"Kaya", "0532 000 00 01", ""}), "Can",
              {"Er", "0532 000 00 22", ""})},
        {"BothChangedTheCardWinsAndTheBooksVersionIsKeptAndSent",
         [](SyncSides& f) {
             threeSynced(f);
             f.shell("UPDATE telefon SET TELEFON1 = '0532 000 00 91' WHERE AD = 'Ali'");
             f.changeCard("Ali", "0532 000 00 01", "0532 000 00 81");
         },
         "1 card added, 0 changed, 0 removed; 1 entry added, 1 changed, 0 removed",
         {{Kind::ChangedOnBothSides, "Ali", {}, "Ali (2)"}},
         with(with(kThree, "Ali", {"Er", "0532 000 00 81", ""}), "Ali (2)",
              {"Er", "0532 000 00 91", ""}),
         with(with(kThree, "Ali", {"Er", "0532 000 00 81", ""}), "Ali (2)",
              {"Er", "0532 000 00 91", ""})},
        {"BothChangedAlikeIsNoConflict",
         [](SyncSides& f) {
             threeSynced(f);
             f.shell("UPDATE telefon SET TELEFON1 = '0532 000 00 81' WHERE AD = 'Ali'");
             f.changeCard("Ali", "0532 000 00 01", "0532 000 00 81");
         },
         kQuiet,
         {},
         with(kThree, "Ali", {"Er", "0532 000 00 81", ""}),
         with(kThree, "Ali", {"Er", "0532 000 00 81", ""})},
        {"ANewCardNamedLikeAnotherEntryIsAddedNumbered",
         [](SyncSides& f) {
             threeSynced(f);
             f.put("ali-too.vcf", card("Ali", {"0533 000 00 01"}, {}, "ali-too"));
         },
         "0 cards added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed",
         {{Kind::CardNamedLikeAnotherEntry, "Ali", kBook + "ali-too.vcf", "Ali (2)"}},
         with(kThree, "Ali (2)", {"Er", "0533 000 00 01", ""}),
         // The card is left as it is: the phone has two cards named Ali (its own listed first).
         with(with(kThree, "Ali", {"Er", "0533 000 00 01", ""}), "Ali [2]", kAli)},
        {"ChangedHereDeletedThereIsSentAgainAsANewCard",
         [](SyncSides& f) {
             threeSynced(f);
             f.shell("UPDATE telefon SET TELEFON1 = '0532 000 00 11' WHERE AD = 'Ali'");
             f.removeCard("Ali");
         },
         "1 card added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed",
         {{Kind::ChangedHereDeletedThere, "Ali"}},
         with(kThree, "Ali", {"Er", "0532 000 00 11", ""}),
         with(kThree, "Ali", {"Er", "0532 000 00 11", ""})},
        {"DeletedHereChangedThereComesBack",
         [](SyncSides& f) {
             threeSynced(f);
             f.shell("DELETE FROM telefon WHERE AD = 'Ali'");
             f.changeCard("Ali", "0532 000 00 01", "0532 000 00 11");
         },
         "0 cards added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed",
         {{Kind::DeletedHereChangedThere, "Ali"}},
         with(kThree, "Ali", {"Er", "0532 000 00 11", ""}),
         with(kThree, "Ali", {"Er", "0532 000 00 11", ""})},
        {"AnEntryBeingEditedIsLeftForTheNextSync",
         [](SyncSides& f) {
             threeSynced(f);
             f.changeCard("Ali", "0532 000 00 01", "0532 000 00 11");
             f.lockEntry("Ali");
         },
         kQuiet,
         {{Kind::EntryBeingEdited, "Ali"}},
         with(kThree, "Ali", {"Er", "0532 000 00 11", ""}),
         with(kThree, "Ali", {"Er", "0532 000 00 11", ""})},
        {"AnEditBegunWhileTheSyncRunsIsNotWrittenOver",
         [](SyncSides& f) {
             threeSynced(f);
             f.changeCard("Ali", "0532 000 00 01", "0532 000 00 11");
             f.removeCard("Can");
             f.betweenPlanAndWrite([&f] {
                 f.lockEntry("Ali");
                 f.lockEntry("Can");
             });
         },
         kQuiet,
         {{Kind::EditBegunDuringSync, "Ali"}, {Kind::EditBegunDuringSync, "Can"}},
         {{"Ali", {"Er", "0532 000 00 11", ""}}, {"Ece", kEce}},
         {{"Ali", {"Er", "0532 000 00 11", ""}}, {"Ece", kEce}}},
        {"ACardMovedToAnotherHrefIsStillTheEntrysCard",
         [](SyncSides& f) {
             threeSynced(f);
             f.moveCard("Ali", "moved.vcf");
             f.changeCard("Ali", "0532 000 00 01", "0532 000 00 11");
         },
         "0 cards added, 0 changed, 0 removed; 0 entries added, 1 changed, 0 removed",
         {},
         with(kThree, "Ali", {"Er", "0532 000 00 11", ""}),
         with(kThree, "Ali", {"Er", "0532 000 00 11", ""})},
        {"EveryCardMovedIsNoDeletionTheGuardCounts",
         [](SyncSides& f) {
             threeSynced(f);
             for (const char* given : {"Ali", "Can", "Ece"})
                 f.moveCard(given, std::string("moved-") + given + ".vcf");
         },
         kQuiet,
         {},
         kThree,
         kThree},
        {"ASyncedCardThatCannotBeReadNowIsNotTakenForDeleted",
         [](SyncSides& f) {
             threeSynced(f);
             f.changeCard("Ali", "\r\nFN:", "\r\nno colon\r\nFN:");
             f.shell("UPDATE telefon SET TELEFON1 = '0532 000 00 22' WHERE AD = 'Can'");
         },
         "0 cards added, 1 changed, 0 removed; 0 entries added, 0 changed, 0 removed",
         {{Kind::CardUnreadable, {}, {}}},
         with(kThree, "Can", {"Er", "0532 000 00 22", ""}),
         with(with(kThree, "Can", {"Er", "0532 000 00 22", ""}), "Ali", {})},
        {"ASyncCutAfterSomeCardsEndsWhereAnUncutOneWouldHave",
         [](SyncSides& f) {
             for (const auto& [ad, values] : numbered(0, 5))
                 f.add({ad, values[0], values[1], values[2]});
             f.put("gul.vcf", card("Gül", {"0505"}));
             f.remote().breakAfterWrites(2);
             EXPECT_THROW(f.sync(), carddav::CardDavError);
             f.remote().mend();
             EXPECT_EQ(f.remote().size(), 3u) << "two of five cards were sent";
             EXPECT_FALSE(f.entries().contains("Gül")) << "nothing reached the book";
         },
         "3 cards added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed",
         {},
         with(numbered(0, 5), "Gül", {"Er", "0505", ""}),
         with(numbered(0, 5), "Gül", {"Er", "0505", ""})},
        {"ADryRunChangesNothing",
         [](SyncSides& f) {
             threeSynced(f);
             f.shell("UPDATE telefon SET TELEFON1 = '0532 000 00 11' WHERE AD = 'Ali'");
             f.removeCard("Can");
             f.syncWith({.dryRun = true});
         },
         kQuiet,
         {},
         with(kThree, "Ali", {"Er", "0532 000 00 11", ""}),
         with(kThree, "Can", {})},
        {"GoneOnBothSidesIsNoDeletionTheGuardCounts",
         [](SyncSides& f) {
             threeSynced(f);
             f.shell("DELETE FROM telefon");
             for (const char* given : {"Ali", "Can", "Ece"})
                 f.removeCard(given);
         },
         kQuiet,
         {},
         {},
         {}},
        {"EveryEntryRemovedIsRefused",
         [](SyncSides& f) {
             threeSynced(f);
             for (const char* given : {"Ali", "Can", "Ece"})
                 f.removeCard(given);
             f.expectRefused();
         },
         {},
         {},
         kThree,
         {}},
        {"EveryCardDeletedIsRefused",
         [](SyncSides& f) {
             threeSynced(f);
             f.shell("DELETE FROM telefon");
             f.expectRefused();
         },
         {},
         {},
         {},
         kThree},
        {"SixOfTwentyThreeIsMoreThanAQuarterAndRefused",
         [](SyncSides& f) {
             numberedSynced(f, 23);
             f.shell(kDeleteSix);
             f.expectRefused();
         },
         {},
         {},
         numbered(6, 23),
         numbered(0, 23)},
        {"SixOfTwentyFourIsAQuarterAndGoesThrough",
         [](SyncSides& f) {
             numberedSynced(f, 24);
             f.shell(kDeleteSix);
         },
         "0 cards added, 0 changed, 6 removed; 0 entries added, 0 changed, 0 removed",
         {},
         numbered(6, 24),
         numbered(6, 24)},
        {"AllowedDeletionsPassTheGuard",
         [](SyncSides& f) {
             threeSynced(f);
             for (const char* given : {"Ali", "Can", "Ece"})
                 f.removeCard(given);
             f.syncWith({.allowDeletions = true});
         },
         "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 3 removed",
         {},
         {},
         {}},
        {"ACardOutsideTheCollectionIsSkipped",
         [](SyncSides& f) {
             f.remote().putAsServer("https://dav.example.org/ayse/other/ali.vcf", "\"9\"",
                                    card("Ali", {"0532"}));
             f.put("can.vcf", card("Can", {"0532 000 00 02"}));
         },
         "0 cards added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed",
         {{Kind::CardOutsideCollection, {}, "https://dav.example.org/ayse/other/ali.vcf"}},
         {{"Can", kCan}},
         {{"Ali", {"Er", "0532", ""}}, {"Can", kCan}}},
        {"ACardWithAnETagOfTwoLinesIsSkipped",
         [](SyncSides& f) {
             f.remote().putAsServer(kBook + "ali.vcf", "\"1\r\nX: y\"", card("Ali", {"0532"}));
             f.put("can.vcf", card("Can", {"0532 000 00 02"}));
         },
         "0 cards added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed",
         {{Kind::CardEtagUnusable, {}, kBook + "ali.vcf"}},
         {{"Can", kCan}},
         {{"Ali", {"Er", "0532", ""}}, {"Can", kCan}}},
        {"ACardLargerThanACardMayBeIsSkipped",
         [](SyncSides& f) {
             f.put("ali.vcf",
                   card("Ali", {"0532"},
                        "NOTE:" + std::string(carddav::AddressBook::kMaxCardBytes, 'x') + "\r\n"));
             f.put("can.vcf", card("Can", {"0532 000 00 02"}));
         },
         "0 cards added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed",
         {{Kind::CardTooLarge, {}, kBook + "ali.vcf"}},
         {{"Can", kCan}},
         {{"Ali", {"Er", "0532", ""}}, {"Can", kCan}}},
        {"ACardTheReaderRefusesIsSkipped",
         [](SyncSides& f) {
             f.put("ali.vcf",
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Er;Ali;;;\r\nno colon\r\nEND:VCARD\r\n");
             f.put("can.vcf", card("Can", {"0532 000 00 02"}));
         },
         "0 cards added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed",
         {{Kind::CardUnreadable, {}, kBook + "ali.vcf"}},
         {{"Can", kCan}},
         {{"Can", kCan}}},
        {"AForgottenSyncTokenComparesTheListing",
         [](SyncSides& f) {
             threeSynced(f);
             f.changeCard("Ali", "0532 000 00 01", "0532 000 00 11");
             f.removeCard("Can");
             f.remote().forgetTokens();
         },
         "0 cards added, 0 changed, 0 removed; 0 entries added, 1 changed, 1 removed",
         {},
         {{"Ali", {"Er", "0532 000 00 11", ""}}, {"Ece", kEce}},
         {{"Ali", {"Er", "0532 000 00 11", ""}}, {"Ece", kEce}}},
        {"AServerWithoutSyncCollectionComparesTheListing",
         [](SyncSides& f) {
             f.remote().offerSyncCollection(false);
             threeSynced(f);
             f.changeCard("Ali", "0532 000 00 01", "0532 000 00 11");
             f.removeCard("Can");
         },
         "0 cards added, 0 changed, 0 removed; 0 entries added, 1 changed, 1 removed",
         {},
         {{"Ali", {"Er", "0532 000 00 11", ""}}, {"Ece", kEce}},
         {{"Ali", {"Er", "0532 000 00 11", ""}}, {"Ece", kEce}}},
        // The card changes on the server between the plan and the PUT (412): it is read again and
        // settled in the same sync, as a conflict, as if the plan had found it changed.
        {"ACardChangedOnTheServerWhileTheSyncRunsIsSettledInTheSameSync",
         [](SyncSides& f) {
             threeSynced(f);
             f.shell("UPDATE telefon SET TELEFON1 = '0532 000 00 91' WHERE AD = 'Ali'");
             f.betweenPlanAndWrite(
                 [&f] { f.changeCard("Ali", "0532 000 00 01", "0532 000 00 81"); });
         },
         "1 card added, 0 changed, 0 removed; 1 entry added, 1 changed, 0 removed",
         {{Kind::ChangedOnBothSides, "Ali", {}, "Ali (2)"}},
         with(with(kThree, "Ali", {"Er", "0532 000 00 81", ""}), "Ali (2)",
              {"Er", "0532 000 00 91", ""}),
         with(with(kThree, "Ali", {"Er", "0532 000 00 81", ""}), "Ali (2)",
              {"Er", "0532 000 00 91", ""}),
         {}},
        {"ACardDeletedHereChangedOnTheServerWhileTheSyncRunsComesBackInTheSameSync",
         [](SyncSides& f) {
             threeSynced(f);
             f.shell("DELETE FROM telefon WHERE AD = 'Ali'");
             f.betweenPlanAndWrite(
                 [&f] { f.changeCard("Ali", "0532 000 00 01", "0532 000 00 81"); });
         },
         "0 cards added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed",
         {{Kind::DeletedHereChangedThere, "Ali"}},
         with(kThree, "Ali", {"Er", "0532 000 00 81", ""}),
         with(kThree, "Ali", {"Er", "0532 000 00 81", ""}),
         {}},
};

INSTANTIATE_TEST_SUITE_P(Rules, SyncRules, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<Rule>& info) {
                             return std::string(info.param.rule);
                         });

struct UndoRule {
    const char* rule;
    std::function<void(SyncSides&)> setUp; // a sync to undo, and what happened since
    std::string line;                      // the undo's report
    std::vector<SyncNotice> notices;
    Entries here, there; // both sides once a sync after the undo has settled them
};

void PrintTo(const UndoRule& rule, std::ostream* out)
{
    *out << rule.rule;
}

class UndoRules : public SyncSides, public ::testing::WithParamInterface<UndoRule> {
protected:
    cardsync::UndoReport undo()
    {
        auto book = open();
        return cardsync::SyncUndo(*book, m_remote).run();
    }
};

TEST_P(UndoRules, PutBackWhatNothingChangedSince)
{
    const UndoRule& rule = GetParam();
    rule.setUp(*this);
    const cardsync::UndoReport report = undo();
    EXPECT_EQ(report.line(), rule.line);
    expectNotices(report.notices, rule.notices);
    sync();
    EXPECT_EQ(sync().line(), kQuiet) << "the sync after the undo settles";
    EXPECT_EQ(entries(), rule.here);
    EXPECT_EQ(cards(), rule.there);
    expectTheCardsHeld();
}

const std::vector<UndoRule> kUndoRules = {
    {"AnEntryRemovedComesBackAndIsSentAgain",
     [](SyncSides& f) {
         threeSynced(f);
         f.removeCard("Ali");
         f.sync();
     },
     "undone: 1 entry and 0 cards put back; 0 could not be",
     {},
     kThree,
     kThree},
    {"AnEntryRemovedStaysGoneWhereItsNameIsTakenNow",
     [](SyncSides& f) {
         threeSynced(f);
         f.removeCard("Ali");
         f.sync();
         f.add({"Ali", "Yeni", "0505", ""});
     },
     "undone: 0 entries and 0 cards put back; 1 could not be",
     {{Kind::EntryNameTaken, "Ali"}},
     with(kThree, "Ali", {"Yeni", "0505", ""}),
     with(kThree, "Ali", {"Yeni", "0505", ""})},
    {"AnEntryOverwrittenGetsItsValuesBackAndTheCardFollows",
     [](SyncSides& f) {
         threeSynced(f);
         f.changeCard("Ali", "0532 000 00 01", "0532 000 00 11");
         f.sync();
     },
     "undone: 1 entry and 0 cards put back; 0 could not be",
     {},
     kThree,
     kThree},
    {"AnEntryOverwrittenAndChangedSinceIsLeft",
     [](SyncSides& f) {
         threeSynced(f);
         f.changeCard("Ali", "0532 000 00 01", "0532 000 00 11");
         f.sync();
         f.shell("UPDATE telefon SET SOYAD = 'Kaya' WHERE AD = 'Ali'");
     },
     "undone: 0 entries and 0 cards put back; 1 could not be",
     {{Kind::EntryChangedSince, "Ali"}},
     with(kThree, "Ali", {"Kaya", "0532 000 00 11", ""}),
     with(kThree, "Ali", {"Kaya", "0532 000 00 11", ""})},
    {"ACardDeletedComesBackAndIsTakenIn",
     [](SyncSides& f) {
         f.put("ali.vcf", card("Ali", {"0532 000 00 01"}, "EMAIL:ali@example.org\r\n"));
         f.sync();
         f.shell("DELETE FROM telefon WHERE AD = 'Ali'");
         f.sync({.allowDeletions = true});
         f.expectACardHolding("\r\nEMAIL:ali@example.org\r\n");
     },
     "undone: 0 entries and 1 card put back; 0 could not be",
     {},
     {{"Ali", kAli}},
     {{"Ali", kAli}}},
    {"ACardDeletedWhoseNameIsTakenComesBackUnderAnother",
     [](SyncSides& f) {
         f.put("ali.vcf", card("Ali", {"0532 000 00 01"}));
         f.sync();
         f.shell("DELETE FROM telefon WHERE AD = 'Ali'");
         f.sync({.allowDeletions = true});
         f.put("ali.vcf", card("Veli", {"0505"}));
     },
     "undone: 0 entries and 1 card put back; 0 could not be",
     {{Kind::CardPutBackUnderOtherName, {}, kBook + "ali.vcf", kBook + "ali-2.vcf"}},
     {{"Ali", kAli}, {"Veli", {"Er", "0505", ""}}},
     {{"Ali", kAli}, {"Veli", {"Er", "0505", ""}}}},
    {"ACardOverwrittenGetsItsTextBackAndTheEntryFollows",
     [](SyncSides& f) {
         threeSynced(f);
         f.shell("UPDATE telefon SET TELEFON1 = '0532 000 00 11' WHERE AD = 'Ali'");
         f.sync();
     },
     "undone: 0 entries and 1 card put back; 0 could not be",
     {},
     kThree,
     kThree},
    {"ACardOverwrittenAndChangedSinceIsLeft",
     [](SyncSides& f) {
         threeSynced(f);
         f.shell("UPDATE telefon SET TELEFON1 = '0532 000 00 11' WHERE AD = 'Ali'");
         f.sync();
         f.changeCard("Ali", "0532 000 00 11", "0532 000 00 12");
     },
     "undone: 0 entries and 0 cards put back; 1 could not be",
     {{Kind::CardChangedSince}},
     with(kThree, "Ali", {"Er", "0532 000 00 12", ""}),
     with(kThree, "Ali", {"Er", "0532 000 00 12", ""})},
};

INSTANTIATE_TEST_SUITE_P(Undo, UndoRules, ::testing::ValuesIn(kUndoRules),
                         [](const ::testing::TestParamInfo<UndoRule>& info) {
                             return std::string(info.param.rule);
                         });

// A thousand entries each way: those of the book become cards, the cards another program put
// on the server become entries, and nothing is left to do afterwards.
TEST_F(SyncSides, AThousandEntriesGoEachWay)
{
    constexpr int kEach = 1000;
    Entries here, there;
    for (int i = 0; i < kEach; ++i) {
        const std::string number = std::to_string(1000 + i);
        here["Burada " + std::to_string(i)] = {"Kaya", "0532 100 " + number, ""};
        there["Orada " + std::to_string(i)] = {"Er", "0533 200 " + number, ""};
    }
    {
        auto book = open();
        for (const auto& [ad, values] : here)
            book->insert({ad, values[0], values[1], values[2]});
    }
    for (const auto& [ad, values] : there)
        m_remote.putAsServer(m_remote.hrefFor(ad + ".vcf"), "\"" + ad + "\"",
                             card(ad, {values[1]}, "EMAIL:" + ad + "@example.org\r\n"));

    EXPECT_EQ(sync().line(),
              "1000 cards added, 0 changed, 0 removed; 1000 entries added, 0 changed, 0 removed");
    Entries both = here;
    both.insert(there.begin(), there.end());
    EXPECT_EQ(entries(), both);
    EXPECT_EQ(cards(), both);
    EXPECT_NO_THROW(m_remote.cardHolding("\r\nEMAIL:Orada 999@example.org\r\n"));
    const std::size_t writes = m_remote.writes();
    EXPECT_EQ(sync().line(), kQuiet);
    EXPECT_EQ(m_remote.writes(), writes) << "nothing sent again";
}

} // namespace
