// One table of sync cases run on each CardDAV server the tests start: Radicale, Xandikos,
// SabreDAV (which has no sync-collection report, so every sync lists the whole address book) and
// DAViCal (which rewrites every card it is sent).
// Cards are put on the server as phones write them; the book is synced through BookSync, and
// through pelinta-table where the tool decides (finding the address book, refusing a URL).
#include "AddressBook.h"
#include "BookSync.h"
#include "CardSamples.h"
#include "HttpClient.h"
#include "Multistatus.h"
#include "PhoneBook.h"
#include "RunCommand.h"
#include "ServerReader.h"
#include "SyncNoticePrinter.h"
#include "TableFile.h"
#include "TempDir.h"
#include "TestDavical.h"
#include "TestRadicale.h"
#include "TestSabreDav.h"
#include "TestXandikos.h"
#include "ToolCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Entries = std::map<std::string, std::vector<std::string>>; // AD -> SOYAD, TELEFON1, TELEFON2

enum class Server { Radicale, Xandikos, SabreDav, Davical };

std::unique_ptr<TestCardDavServer> start(Server server)
{
    switch (server) {
    case Server::Radicale:
        return std::make_unique<TestRadicale>();
    case Server::Xandikos:
        return std::make_unique<TestXandikos>();
    case Server::SabreDav:
        return std::make_unique<TestSabreDav>();
    case Server::Davical:
        return std::make_unique<TestDavical>();
    }
    return nullptr;
}

std::string nameOf(Server server)
{
    switch (server) {
    case Server::Radicale:
        return "Radicale";
    case Server::Xandikos:
        return "Xandikos";
    case Server::SabreDav:
        return "SabreDAV";
    case Server::Davical:
        return "DAViCal";
    }
    return {};
}

// Cards as phones and address books put them on a server, and the entry each becomes.
struct PhoneCard {
    std::string file;
    std::string card;
    std::string given;
    std::vector<std::string> entry; // SOYAD, TELEFON1, TELEFON2
};

// An Android phone's card through DAVx⁵: vCard 3.0 with a labelled number of its own.
const char* const kAndroidCard = R"(BEGIN:VCARD
VERSION:3.0
PRODID:DAVx5/4.3.11-ose ez-vcard/0.11.3
UID:5a6c0d4e-9b1f-4d7e-a2c1-0b9e8d7f6a51
FN:Gülşen Çakıroğlu
N:Çakıroğlu;Gülşen;;;
TEL;TYPE=cell:0532 401 22 10
TEL;TYPE=home:0224 233 40 50
item1.TEL:0850 222 33 44
item1.X-ABLabel:Kuaför
EMAIL;TYPE=home:gulsen@example.com.tr
REV:20261120T101010Z
END:VCARD
)";

// Outlook's vCard 2.1, in UTF-8, with a quoted-printable address.
const char* const kOutlookCard = R"(BEGIN:VCARD
VERSION:2.1
N;LANGUAGE=tr;CHARSET=UTF-8:Öztürk;Ümit
FN;CHARSET=UTF-8:Ümit Öztürk
ORG;CHARSET=UTF-8:Güneş Ltd.
TEL;WORK;VOICE:(0216) 555 12 34
TEL;CELL;VOICE:(0532) 555 12 34
ADR;WORK;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:;;Ba=C4=9Fdat Cad. No:5;=C4=B0stanbul
EMAIL;PREF;INTERNET:umit@example.com.tr
UID:040000008200E00074C5B7101A82E008000000005E3D
REV:20261201T080000Z
END:VCARD
)";

// A card of Google Contacts' export, with its own UID added as a server's web page does.
const char* const kGmailCard = R"(BEGIN:VCARD
VERSION:3.0
FN:Deniz Aydın
N:Aydın;Deniz;;;
EMAIL;TYPE=INTERNET;TYPE=HOME:deniz@example.com
EMAIL;TYPE=INTERNET:deniz.aydin@example.org
TEL;TYPE=CELL:0532 123 45 67
item1.TEL:0533 765 43 21
item1.X-ABLabel:İş
CATEGORIES:myContacts
UID:c0ffee00-gmail-deniz
END:VCARD
)";

// A second iPhone card: the iPhone's own number type.
const char* const kIphoneCard = R"(BEGIN:VCARD
VERSION:3.0
PRODID:-//Apple Inc.//iPhone OS 17.2//EN
N:Şahin;Cem;;;
FN:Cem Şahin
TEL;type=HOME;type=VOICE:0232 000 00 04
TEL;type=IPHONE;type=CELL;type=VOICE:0544 000 00 05
UID:8D4F1C2A-iphone-cem
END:VCARD
)";

std::vector<PhoneCard> phoneCards()
{
    return {
        {"ayse.vcf",
         crlf(kRichCard30),
         "Ayşe Nur",
         {"Yılmaz", "+90 532 111 22 33", "0212 444 55 66"}},
        {"gulsen.vcf",
         crlf(kAndroidCard),
         "Gülşen",
         {"Çakıroğlu", "0532 401 22 10", "0224 233 40 50"}},
        {"umit.vcf",
         crlf(kOutlookCard),
         "Ümit",
         {"Öztürk", "(0532) 555 12 34", "(0216) 555 12 34"}},
        {"deniz.vcf", crlf(kGmailCard), "Deniz", {"Aydın", "0532 123 45 67", "0533 765 43 21"}},
        {"cem.vcf", crlf(kIphoneCard), "Cem", {"Şahin", "0544 000 00 05", "0232 000 00 04"}},
    };
}

std::vector<std::string> linesOf(const std::string& card)
{
    std::vector<std::string> lines;
    std::istringstream in(card);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class ServerSyncTest : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override
    {
        engine::TableFile::create(m_data.path(), PhoneBook::TableName, PhoneBook::StoreFields());
        fs::create_directories(m_home / ".config" / "Pelinta");
        const fs::path netrc = m_home / ".netrc";
        std::ofstream(netrc) << "machine 127.0.0.1 login " << m_server->user() << " password "
                             << m_server->password() << "\n";
        fs::permissions(netrc, fs::perms::owner_read | fs::perms::owner_write);
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << m_server->name() << "'s log:\n" << m_server->log();
    }

    cardsync::SyncReport sync()
    {
        auto book = engine::TableFile::open(m_data.path(), PhoneBook::TableName, {});
        return cardsync::BookSync(*book, m_addressBook).run();
    }

    void expectQuiet(const cardsync::SyncReport& report)
    {
        EXPECT_EQ(report.line(),
                  "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed");
        EXPECT_EQ(report.notices, (std::vector<cardsync::SyncNotice>{}));
    }

    void add(const std::vector<std::vector<std::string>>& rows)
    {
        auto book = engine::TableFile::open(m_data.path(), PhoneBook::TableName, {});
        for (const auto& row : rows)
            book->insert(row);
    }

    // Plain SQL through the sqlite3 shell, as another program of the book.
    void shell(const std::string& sql)
    {
        runCommand({"sqlite3", "-batch", (m_data / PhoneBook::TableName).string(), sql});
    }

    Entries entries()
    {
        Entries out;
        auto book = engine::TableFile::open(m_data.path(), PhoneBook::TableName, {});
        book->scan([&](const engine::Row& row) {
            out[row.values[0]] = {row.values[1], row.values[2], row.values[3]};
        });
        return out;
    }

    // The address book as another client reads it: given name -> the card.
    std::map<std::string, ReadCard> cardsThere()
    {
        std::map<std::string, ReadCard> out;
        for (ReadCard& card : readByAnotherClient(*m_server, m_server->bookUrl())) {
            EXPECT_FALSE(out.contains(card.given)) << "two cards for " << card.given;
            out[card.given] = std::move(card);
        }
        return out;
    }

    // The card with this UID, its text as the server answers a GET for it, byte for byte.
    carddav::Card cardWithUid(const std::string& uid)
    {
        for (const carddav::CardRef& ref : m_addressBook.list()) {
            const carddav::HttpResponse answer = m_http.send(
                {.method = "GET", .url = ref.href, .headers = {}, .body = {}, .allowed = {}});
            if (holds(answer.body, "\nUID:" + uid + "\r\n"))
                return {ref.href, ref.etag, answer.body, false};
        }
        ADD_FAILURE() << "no card with UID " << uid;
        return {};
    }

    // What a client finds in a collection, one level deep: a card or collection written to
    // the wrong place adds a member.
    std::set<std::string> membersOf(const std::string& url)
    {
        const carddav::HttpRequest request{
            .method = "PROPFIND",
            .url = url,
            .headers = {"Depth: 1", "Content-Type: application/xml; charset=utf-8"},
            .body = "<?xml version=\"1.0\"?><propfind xmlns=\"DAV:\"><prop><resourcetype/>"
                    "</prop></propfind>",
            .allowed = {}};
        const carddav::Multistatus listing(m_http.send(request), url);
        std::set<std::string> hrefs;
        for (const carddav::DavMember& member : listing.members())
            hrefs.insert(member.href);
        return hrefs;
    }

    void writeSettings(const std::string& url)
    {
        std::ofstream(m_home / ".config" / "Pelinta" / "carddav")
            << "url = " << url << "\nuser = " << m_server->user() << "\n";
    }

    // pelinta-table's output, standard error included, and its exit status: "...\nexit 0\n".
    std::string tool(const std::vector<std::string>& arguments)
    {
        return runCommandWithStatus(toolCommand(m_home, m_data.path(), arguments));
    }

    std::unique_ptr<TestCardDavServer> m_server = start(GetParam());
    TempDir m_data;
    TempDir m_root;
    fs::path m_home = m_root / "home";
    carddav::HttpClient m_http{{m_server->user(), m_server->password()}};
    carddav::AddressBook m_addressBook{m_http, m_server->bookUrl()};
};

TEST_P(ServerSyncTest, PhonesCardsComeInAndTheBooksEntriesGoOut)
{
    EXPECT_EQ(m_addressBook.state().offersSyncCollection, GetParam() != Server::SabreDav);
    add({{"Ali", "Kaya", "0532 000 00 01", ""}, {"Zeki", "", "0212 000 00 03", "0212 000 00 04"}});
    Entries expected = {{"Ali", {"Kaya", "0532 000 00 01", ""}},
                        {"Zeki", {"", "0212 000 00 03", "0212 000 00 04"}}};
    for (const PhoneCard& phone : phoneCards()) {
        m_addressBook.create(phone.file, phone.card);
        expected[phone.given] = phone.entry;
    }
    // Radicale stores a vCard 2.1 card without its bare types (TEL;CELL;VOICE becomes TEL), so
    // Outlook's numbers come in the order the card lists them.
    if (GetParam() == Server::Radicale)
        expected["Ümit"] = {"Öztürk", "(0216) 555 12 34", "(0532) 555 12 34"};

    cardsync::SyncReport report = sync();
    EXPECT_EQ(report.line(),
              "2 cards added, 0 changed, 0 removed; 5 entries added, 0 changed, 0 removed");
    EXPECT_EQ(report.notices, (std::vector<cardsync::SyncNotice>{}));
    EXPECT_EQ(entries(), expected);
    std::map<std::string, ReadCard> there = cardsThere();
    EXPECT_EQ(there.size(), 7u);
    EXPECT_EQ(there["Ali"].family, "Kaya");
    EXPECT_EQ(there["Ali"].tels, "0532 000 00 01");
    EXPECT_EQ(there["Zeki"].tels, "0212 000 00 03, 0212 000 00 04");

    // Nothing is sent again, whatever the server made of what it was sent.
    expectQuiet(sync());
    expectQuiet(sync());
}

TEST_P(ServerSyncTest, ChangesAndDeletionsGoBothWaysKeepingTheRestOfTheCard)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""}, {"Zeki", "", "0212 000 00 03", ""}});
    const std::vector<PhoneCard> phones = phoneCards();
    for (const PhoneCard& phone : phones)
        m_addressBook.create(phone.file, phone.card);
    ASSERT_EQ(sync().line(),
              "2 cards added, 0 changed, 0 removed; 5 entries added, 0 changed, 0 removed");
    const std::string ayse = cardWithUid("3f1b-ayse").data;

    // Here: Ayşe's home number changes and Zeki goes. There: Gülşen's mobile number changes and
    // Deniz goes.
    shell("UPDATE telefon SET TELEFON2 = '0212 444 55 67' WHERE AD = 'Ayşe Nur';"
          "DELETE FROM telefon WHERE AD = 'Zeki';");
    const carddav::Card gulsen = cardWithUid("5a6c0d4e-9b1f-4d7e-a2c1-0b9e8d7f6a51");
    std::string changed = gulsen.data;
    changed.replace(changed.find("0532 401 22 10"), 14, "0532 401 22 11");
    m_addressBook.update(gulsen.href, gulsen.etag, changed);
    const carddav::Card deniz = cardWithUid("c0ffee00-gmail-deniz");
    m_addressBook.remove(deniz.href, deniz.etag);

    EXPECT_EQ(sync().line(),
              "0 cards added, 1 changed, 1 removed; 0 entries added, 1 changed, 1 removed");
    Entries here = entries();
    EXPECT_EQ(here["Gülşen"],
              (std::vector<std::string>{"Çakıroğlu", "0532 401 22 11", "0224 233 40 50"}));
    EXPECT_FALSE(here.contains("Deniz"));
    EXPECT_FALSE(here.contains("Zeki"));
    EXPECT_EQ(here.size(), 5u);

    // Only the changed number's line is new: the photo, the e-mails, the grouped item1.TEL and
    // its label are as the phone wrote them, byte for byte.
    const std::string after = cardWithUid("3f1b-ayse").data;
    const std::vector<std::string> now = linesOf(after);
    std::vector<std::string> gone;
    for (const std::string& line : linesOf(ayse))
        if (std::find(now.begin(), now.end(), line) == now.end())
            gone.push_back(line);
    EXPECT_EQ(gone, std::vector<std::string>{"TEL;TYPE=HOME:0212 444 55 66\r"}) << after;
    EXPECT_TRUE(holds(after, "0212 444 55 67")) << after;
    std::map<std::string, ReadCard> there = cardsThere();
    EXPECT_FALSE(there.contains("Zeki"));
    EXPECT_EQ(there.size(), 5u);
    expectQuiet(sync());
}

// A phone's photo is tens of kilobytes, folded over a thousand lines.
TEST_P(ServerSyncTest, ALargePhotoStaysAsItWasWhenANumberChanges)
{
    std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:";
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0, column = photo.size(); i < 64 * 1024; ++i, ++column) {
        if (column == 75) {
            photo += "\r\n ";
            column = 1;
        }
        photo += alphabet[(i * 7919 + i / 64) % alphabet.size()];
    }
    m_addressBook.create("photo.vcf",
                         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:photo-1\r\n"
                         "N:Kaya;Ali;;;\r\nFN:Ali Kaya\r\nTEL;TYPE=CELL:0532 000 00 01\r\n" +
                             photo + "\r\nEND:VCARD\r\n");
    ASSERT_EQ(sync().line(),
              "0 cards added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed");
    const std::string before = cardWithUid("photo-1").data;
    shell("UPDATE telefon SET TELEFON1 = '0532 000 00 09'");
    EXPECT_EQ(sync().line(),
              "0 cards added, 1 changed, 0 removed; 0 entries added, 0 changed, 0 removed");
    const std::string after = cardWithUid("photo-1").data;
    const std::size_t from = before.find("PHOTO;");
    ASSERT_NE(from, std::string::npos);
    // The property ends where a line begins with no space of folding.
    std::size_t end = before.find("\r\n", from);
    while (end != std::string::npos && before.compare(end + 2, 1, " ") == 0)
        end = before.find("\r\n", end + 2);
    const std::string photoThere = before.substr(from, end - from);
    EXPECT_GT(photoThere.size(), 64u * 1024);
    EXPECT_TRUE(holds(after, photoThere));
    EXPECT_TRUE(holds(after, "0532 000 00 09"));
    expectQuiet(sync());
}

TEST_P(ServerSyncTest, BothSidesChangedTheCardWinsAndTheBooksVersionIsKept)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""}});
    ASSERT_EQ(sync().line(),
              "1 card added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed");
    const carddav::CardRef ref = m_addressBook.list().at(0);
    std::string card = m_addressBook.fetch({ref.href}).at(0).data;
    card.replace(card.find("0532 000 00 01"), 14, "0532 000 00 09");
    m_addressBook.update(ref.href, ref.etag, card);
    shell("UPDATE telefon SET TELEFON1 = '0532 000 00 05' WHERE AD = 'Ali'");

    cardsync::SyncReport report = sync();
    EXPECT_EQ(report.line(),
              "1 card added, 0 changed, 0 removed; 1 entry added, 1 changed, 0 removed");
    EXPECT_EQ(report.notices,
              (std::vector<cardsync::SyncNotice>{
                  {cardsync::SyncNotice::Kind::ChangedOnBothSides, "Ali", {}, "Ali (2)"}}));
    Entries here = entries();
    EXPECT_EQ(here["Ali"], (std::vector<std::string>{"Kaya", "0532 000 00 09", ""}));
    EXPECT_EQ(here["Ali (2)"], (std::vector<std::string>{"Kaya", "0532 000 00 05", ""}));
    std::map<std::string, ReadCard> there = cardsThere();
    EXPECT_EQ(there["Ali"].tels, "0532 000 00 09");
    EXPECT_EQ(there["Ali (2)"].tels, "0532 000 00 05");
    expectQuiet(sync());
}

TEST_P(ServerSyncTest, AChangeOnOneSideOutlivesADeletionOnTheOther)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""}, {"Veli", "Demir", "0533 000 00 02", ""}});
    ASSERT_EQ(sync().line(),
              "2 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed");
    // Ali: changed here, deleted there. Veli: deleted here, changed there.
    shell("UPDATE telefon SET TELEFON1 = '0532 000 00 09' WHERE AD = 'Ali';"
          "DELETE FROM telefon WHERE AD = 'Veli'");
    const carddav::Card ali = cardWithUid(cardsThere()["Ali"].uid);
    m_addressBook.remove(ali.href, ali.etag);
    const carddav::Card veli = cardWithUid(cardsThere()["Veli"].uid);
    std::string changed = veli.data;
    changed.replace(changed.find("0533 000 00 02"), 14, "0533 000 00 08");
    m_addressBook.update(veli.href, veli.etag, changed);

    EXPECT_EQ(sync().line(),
              "1 card added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed");
    EXPECT_EQ(entries(), (Entries{{"Ali", {"Kaya", "0532 000 00 09", ""}},
                                  {"Veli", {"Demir", "0533 000 00 08", ""}}}));
    std::map<std::string, ReadCard> there = cardsThere();
    EXPECT_EQ(there.size(), 2u);
    EXPECT_EQ(there["Ali"].tels, "0532 000 00 09");
    EXPECT_EQ(there["Veli"].tels, "0533 000 00 08");
    expectQuiet(sync());
}

// A book whose token was read before its sync made a card, as every sync once kept it: a
// server that names a state by its content then tells nothing of that card's removal. The
// change that meets the missing card is left for the next sync, which lists the whole address
// book and sends the entry again.
TEST_P(ServerSyncTest, AChangeThatFindsItsCardGoneIsSentAgainByTheNextSync)
{
    expectQuiet(sync());
    shell("CREATE TABLE kept AS SELECT value FROM pelinta_sync_settings WHERE name = 'token'");
    add({{"Ali", "Kaya", "0532 000 00 01", ""}});
    ASSERT_EQ(sync().line(),
              "1 card added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed");
    shell("UPDATE pelinta_sync_settings SET value = (SELECT value FROM kept) WHERE name = 'token';"
          "UPDATE telefon SET TELEFON1 = '0532 000 00 09' WHERE AD = 'Ali'");
    const carddav::Card ali = cardWithUid(cardsThere()["Ali"].uid);
    m_addressBook.remove(ali.href, ali.etag);

    sync();
    sync();
    EXPECT_EQ(entries(), (Entries{{"Ali", {"Kaya", "0532 000 00 09", ""}}}));
    std::map<std::string, ReadCard> there = cardsThere();
    EXPECT_EQ(there.size(), 1u);
    EXPECT_EQ(there["Ali"].tels, "0532 000 00 09");
    expectQuiet(sync());
}

TEST_P(ServerSyncTest, ASkippedCardIsToldOfOnce)
{
    m_addressBook.create("nameless.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:nameless\r\nN:;;;;\r\n"
                                         "FN: \r\nTEL:0532 000 00 07\r\nEND:VCARD\r\n");
    cardsync::SyncReport first = sync();
    ASSERT_EQ(first.notices.size(), 1u);
    EXPECT_EQ(first.notices.front().kind, cardsync::SyncNotice::Kind::CardNameless);
    expectQuiet(sync());
    expectQuiet(sync());
}

// Other clients name their cards as they like: the changes and the removal reach each card
// under the name it has, whatever form the server writes it in.
TEST_P(ServerSyncTest, CardsOfAnyNameAreChangedAndRemovedWhereTheyAre)
{
    const std::vector<std::string> names = {"Ay%C5%9Fe%20Nur.vcf", "%7B6f1c-a2%7D.vcf",
                                            "k%40b+c.vcf"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string given = "Kişi" + std::to_string(i);
        m_http.send({.method = "PUT",
                     .url = m_server->bookUrl() + names[i],
                     .headers = {"Content-Type: text/vcard; charset=utf-8", "If-None-Match: *"},
                     .body = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:named-" + std::to_string(i) +
                             "\r\nN:Soyad;" + given + ";;;\r\nFN:" + given +
                             "\r\nTEL;TYPE=CELL:0532 000 00 0" + std::to_string(i) +
                             "\r\nEND:VCARD\r\n",
                     .allowed = {}});
    }
    ASSERT_EQ(sync().line(),
              "0 cards added, 0 changed, 0 removed; 3 entries added, 0 changed, 0 removed");

    shell("UPDATE telefon SET TELEFON2 = '0212 111 11 11';"
          "DELETE FROM telefon WHERE AD = 'Kişi2'");
    EXPECT_EQ(sync().line(),
              "0 cards added, 2 changed, 1 removed; 0 entries added, 0 changed, 0 removed");
    std::map<std::string, ReadCard> there = cardsThere();
    EXPECT_EQ(there.size(), 2u);
    EXPECT_EQ(there["Kişi0"].tels, "0532 000 00 00, 0212 111 11 11");
    EXPECT_EQ(there["Kişi1"].tels, "0532 000 00 01, 0212 111 11 11");
    expectQuiet(sync());
}

TEST_P(ServerSyncTest, TheToolFindsTheOneAddressBookFromTheServersRoot)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""}});
    writeSettings(m_server->rootUrl());
    EXPECT_EQ(tool({"sync"}), "pelinta-table: found the address book \"" +
                                  m_server->bookDisplayName() + "\" (" + m_server->bookUrl() +
                                  ")\n1 card added, 0 changed, 0 removed; 0 entries added, 0 "
                                  "changed, 0 removed\nexit 0\n");
    EXPECT_EQ(cardsThere().size(), 1u);
}

TEST_P(ServerSyncTest, TheHomeOfTheAddressBooksIsRefusedAndNothingIsWritten)
{
    add({{"Ali", "Kaya", "0532 000 00 01", ""}});
    const std::set<std::string> home = membersOf(m_server->homeUrl());
    const std::string output =
        tool({"sync", "--url", m_server->homeUrl(), "--user", m_server->user()});
    EXPECT_TRUE(holds(output, m_server->homeUrl() +
                                  " is not an address book but the home of the address books \"" +
                                  m_server->bookDisplayName() + "\" " + m_server->bookUrl()))
        << output;
    EXPECT_TRUE(output.ends_with("\nexit 2\n")) << output;
    EXPECT_EQ(membersOf(m_server->homeUrl()), home);
    EXPECT_EQ(membersOf(m_server->bookUrl()), std::set<std::string>{m_server->bookUrl()});

    // Nothing bound the book: the address book itself is taken.
    EXPECT_EQ(
        tool({"sync", "--url", m_server->bookUrl(), "--user", m_server->user()}),
        "1 card added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed\nexit 0\n");
}

// Another client's card that arrives while a sync sends its own is not lost: the token kept is
// the one from before the sync's writes, so the next sync takes the card in. Radicale's storage
// hook puts the card in at the sync's first write, before the server answers it.
TEST(ServerSyncRace, ACardAddedWhileTheSyncWritesIsTakenInByTheNextSync)
{
    TempDir files;
    std::ofstream(files / "veli.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:veli\r\n"
                                         "N:Demir;Veli;;;\r\nFN:Veli Demir\r\n"
                                         "TEL;TYPE=CELL:0533 000 00 02\r\nEND:VCARD\r\n";
    const std::string marker = (files / "put").string();
    TestRadicale server(
        {.certificateName = {},
         .storageHook = "test -e " + marker + " || { cp " + (files / "veli.vcf").string() +
                        " collection-root/ayse/contacts/ && touch " + marker + "; }"});
    TempDir data;
    engine::TableFile::create(data.path(), PhoneBook::TableName, PhoneBook::StoreFields());
    engine::TableFile::open(data.path(), PhoneBook::TableName, {})
        ->insert({"Ali", "Kaya", "0532 000 00 01", ""});
    carddav::HttpClient http({server.user(), server.password()});
    carddav::AddressBook addressBook(http, server.bookUrl());
    const auto sync = [&] {
        auto book = engine::TableFile::open(data.path(), PhoneBook::TableName, {});
        return cardsync::BookSync(*book, addressBook).run().line();
    };

    EXPECT_EQ(sync(), "1 card added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed");
    ASSERT_TRUE(fs::exists(marker)) << server.log();
    EXPECT_EQ(sync(), "0 cards added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed");
}

INSTANTIATE_TEST_SUITE_P(EachServer, ServerSyncTest,
                         ::testing::Values(Server::Radicale, Server::Xandikos, Server::SabreDav,
                                           Server::Davical),
                         [](const ::testing::TestParamInfo<Server>& info) {
                             return nameOf(info.param);
                         });

} // namespace
