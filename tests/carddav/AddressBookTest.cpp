#include "AddressBook.h"
#include "CardDavError.h"
#include "CardEdit.h"
#include "CardSamples.h"
#include "ScriptedDav.h"
#include "ServerReader.h"
#include "TestRadicale.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using carddav::AddressBook;
using carddav::CardDavError;
using carddav::CardRef;
using carddav::HttpClient;

namespace {

std::string card(const std::string& uid, const std::string& name, const std::string& tel = "")
{
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:" + name +
                       ";;;;\r\nFN:" + name + "\r\n";
    if (!tel.empty())
        text += "TEL;TYPE=CELL:" + tel + "\r\n";
    return text + "END:VCARD\r\n";
}

class AddressBookTest : public ::testing::Test {
protected:
    TestRadicale server;
    HttpClient http{{server.user(), server.password()}};
    AddressBook book{http, server.bookUrl()};

    CardDavError::Kind kindOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const CardDavError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "no CardDavError";
        return CardDavError::Kind::Http;
    }

    std::set<std::string> hrefsOf(const std::vector<CardRef>& refs)
    {
        std::set<std::string> hrefs;
        for (const CardRef& ref : refs)
            hrefs.insert(ref.href);
        return hrefs;
    }
};

} // namespace

TEST_F(AddressBookTest, WritesHoldOnlyWhileTheCardIsAsLastSeen)
{
    const CardRef created = book.create("ali.vcf", card("ali", "Ali"));
    EXPECT_EQ(created.href, server.bookUrl() + "ali.vcf");
    EXPECT_FALSE(created.etag.empty());
    EXPECT_EQ(kindOf([&] { book.create("ali.vcf", card("ali", "Veli")); }),
              CardDavError::Kind::AlreadyExists);

    const std::string updated = book.update(created.href, created.etag, card("ali", "Ali Rıza"));
    EXPECT_NE(updated, created.etag);
    EXPECT_EQ(kindOf([&] { book.update(created.href, created.etag, card("ali", "Eski")); }),
              CardDavError::Kind::ChangedOnServer);
    EXPECT_EQ(kindOf([&] { book.remove(created.href, created.etag); }),
              CardDavError::Kind::ChangedOnServer);

    const auto cards = readByAnotherClient(server, server.bookUrl());
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].fn, "Ali Rıza");

    book.remove(created.href, updated);
    EXPECT_TRUE(book.list().empty());
    book.remove(created.href, updated); // already gone: nothing to do
    EXPECT_EQ(kindOf([&] { book.update(created.href, updated, card("ali", "Ali")); }),
              CardDavError::Kind::ChangedOnServer);
}

TEST_F(AddressBookTest, ListsAndFetchesCardsAsAnotherClientSeesThem)
{
    const CardRef plain = book.create("ayse.vcf", card("u-ayse", "Ayşe", "+90 532 000 00 01"));
    const CardRef odd = book.create("Ayşe Y, 2.vcf", card("u-odd", "Odd"));
    EXPECT_EQ(odd.href, server.bookUrl() + "Ay%C5%9Fe%20Y,%202.vcf");

    const std::vector<CardRef> listed = book.list();
    EXPECT_EQ(hrefsOf(listed), (std::set<std::string>{plain.href, odd.href}));
    for (const CardRef& ref : listed)
        EXPECT_EQ(ref.etag, ref.href == plain.href ? plain.etag : odd.etag);

    const auto fetched = book.fetch({plain.href, "Ay%c5%9fe%20Y%2c%202.vcf", "gone.vcf"});
    ASSERT_EQ(fetched.size(), 2u);
    for (const carddav::Card& got : fetched) {
        const bool isPlain = got.href == plain.href;
        EXPECT_EQ(got.etag, isPlain ? plain.etag : odd.etag);
        EXPECT_NE(got.data.find(isPlain ? "UID:u-ayse" : "UID:u-odd"), std::string::npos);
    }

    const auto cards = readByAnotherClient(server, server.bookUrl());
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].uid, "u-ayse");
    EXPECT_EQ(cards[0].family, "Ayşe");
    EXPECT_EQ(cards[0].tels, "+90 532 000 00 01");
}

TEST_F(AddressBookTest, ChangesSinceATokenAndTheFallbackWhenItIsUnknown)
{
    const carddav::CollectionState start = book.state();
    ASSERT_TRUE(start.offersSyncCollection);
    ASSERT_FALSE(start.syncToken.empty());

    const CardRef a = book.create("a.vcf", card("a", "A"));
    const CardRef b = book.create("b.vcf", card("b", "B"));
    auto first = book.changesSince(start.syncToken);
    ASSERT_TRUE(first);
    EXPECT_EQ(hrefsOf(first->changed), (std::set<std::string>{a.href, b.href}));
    EXPECT_TRUE(first->removed.empty());
    EXPECT_EQ(first->syncToken, book.state().syncToken);

    const std::string newA = book.update(a.href, a.etag, card("a", "A2"));
    book.remove(b.href, b.etag);
    const CardRef c = book.create("c.vcf", card("c", "C"));
    auto second = book.changesSince(first->syncToken);
    ASSERT_TRUE(second);
    ASSERT_EQ(hrefsOf(second->changed), (std::set<std::string>{a.href, c.href}));
    for (const CardRef& ref : second->changed)
        EXPECT_EQ(ref.etag, ref.href == a.href ? newA : c.etag);
    EXPECT_EQ(second->removed, std::vector<std::string>{b.href});

    auto none = book.changesSince(second->syncToken);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->changed.empty() && none->removed.empty());

    auto everything = book.changesSince("");
    ASSERT_TRUE(everything);
    EXPECT_EQ(hrefsOf(everything->changed), (std::set<std::string>{a.href, c.href}));

    const std::string foreign = start.syncToken.substr(0, start.syncToken.rfind('/') + 1) +
                                "0000000000000000000000000000000000000000";
    for (const std::string& bad : {foreign, std::string("no-such-token")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(book.changesSince(bad));
    }
}

TEST_F(AddressBookTest, FetchesHundredsOfCardsInBatches)
{
    constexpr int kCards = 2 * AddressBook::kFetchBatch + 37;
    std::vector<std::string> hrefs;
    for (int i = 0; i < kCards; ++i)
        hrefs.push_back(book.create("card" + std::to_string(i) + ".vcf",
                                    card("uid-" + std::to_string(i), "Name" + std::to_string(i)))
                            .href);
    const std::vector<carddav::Card> cards = book.fetch(hrefs);
    ASSERT_EQ(cards.size(), static_cast<std::size_t>(kCards));
    std::set<std::string> uids;
    for (const carddav::Card& got : cards) {
        const std::size_t at = got.data.find("UID:");
        ASSERT_NE(at, std::string::npos);
        uids.insert(got.data.substr(at + 4, got.data.find_first_of("\r\n", at) - at - 4));
    }
    EXPECT_EQ(uids.size(), static_cast<std::size_t>(kCards));
    EXPECT_TRUE(uids.contains("uid-" + std::to_string(kCards - 1)));
}

TEST_F(AddressBookTest, AChangedCardKeepsWhatThePhoneBookDoesNotShow)
{
    const CardRef created = book.create("ayse.vcf", crlf(kRichCard30));
    const carddav::Card fetched = book.fetch({created.href}).at(0);
    exchange::Contact entry = exchange::CardEdit::entryOf(fetched.data)->contact;
    entry.soyad = "Kaya";
    entry.telefon2 = "0212 000 00 00";
    book.update(created.href, fetched.etag, exchange::CardEdit::applied(fetched.data, entry));

    const auto cards = readByAnotherClient(server, server.bookUrl());
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].uid, "3f1b-ayse");
    EXPECT_EQ(cards[0].family, "Kaya");
    EXPECT_EQ(cards[0].given, "Ayşe Nur");
    EXPECT_EQ(cards[0].fn, "Ayşe Nur Kaya");
    EXPECT_EQ(cards[0].tels, "+90 532 111 22 33, 0212 000 00 00, 0216 777 88 99");
    EXPECT_EQ(cards[0].others,
              "PRODID,ADR,CATEGORIES,EMAIL,EMAIL,NOTE,PHOTO,X-ABLABEL,X-SOCIALPROFILE");
}

TEST_F(AddressBookTest, AWrongPasswordIsAClearErrorThatDoesNotShowIt)
{
    HttpClient wrong({server.user(), "not-the-" + server.password()});
    AddressBook refused(wrong, server.bookUrl());
    try {
        refused.list();
        FAIL() << "listed with a wrong password";
    } catch (const CardDavError& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.kind(), CardDavError::Kind::Http);
        EXPECT_EQ(error.status(), 401);
        EXPECT_NE(message.find(server.bookUrl()), std::string::npos) << message;
        EXPECT_NE(message.find("401"), std::string::npos) << message;
        EXPECT_NE(message.find("user name or password"), std::string::npos) << message;
        EXPECT_EQ(message.find(server.password()), std::string::npos) << message;
    }
}

TEST_F(AddressBookTest, AUrlThatIsNoAddressBookIsSaidToBeNone)
{
    AddressBook root(http, server.rootUrl() + server.user() + "/");
    try {
        root.state();
        FAIL() << "the user's home taken for an address book";
    } catch (const CardDavError& error) {
        EXPECT_NE(std::string(error.what()).find("is not a CardDAV address book"),
                  std::string::npos)
            << error.what();
    }
}

TEST(AddressBookWithoutServer, AServerThatIsNotThereIsANetworkError)
{
    const std::string url =
        "http://ayse:s3cret@127.0.0.1:" + std::to_string(TestServer::freeLoopbackPort()) + "/b/";
    HttpClient http({"ayse", "s3cret"});
    AddressBook book(http, url);
    try {
        book.list();
        FAIL() << "listed a server that is not there";
    } catch (const CardDavError& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.kind(), CardDavError::Kind::Network);
        EXPECT_EQ(error.status(), 0);
        EXPECT_NE(message.find("http://127.0.0.1:"), std::string::npos) << message;
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    }
}

TEST(AddressBookOverTls, CertificatesAndHostNamesAreAlwaysChecked)
{
    TestRadicale server({.certificateName = "IP:127.0.0.1"});
    const auto listWith = [&](const std::string& caFile) {
        HttpClient http({server.user(), server.password()}, {.caFile = caFile});
        return AddressBook(http, server.bookUrl()).list();
    };
    EXPECT_TRUE(listWith(server.certificateFile()).empty());
    try {
        listWith(""); // the system's authorities do not know the test's certificate
        FAIL() << "an unknown certificate was taken";
    } catch (const CardDavError& error) {
        EXPECT_EQ(error.kind(), CardDavError::Kind::Network);
        EXPECT_NE(std::string(error.what()).find(server.bookUrl()), std::string::npos)
            << error.what();
    }

    TestRadicale elsewhere({.certificateName = "DNS:elsewhere.example"});
    HttpClient http({elsewhere.user(), elsewhere.password()},
                    {.caFile = elsewhere.certificateFile()});
    try {
        AddressBook(http, elsewhere.bookUrl()).list();
        FAIL() << "a certificate for another host was taken";
    } catch (const CardDavError& error) {
        EXPECT_EQ(error.kind(), CardDavError::Kind::Network);
        EXPECT_NE(std::string(error.what()).find("127.0.0.1"), std::string::npos) << error.what();
    }
}

TEST(AddressBookWithoutServer, CardsOnAnotherServerAreNeverAskedFor)
{
    HttpClient http({"ayse", "s3cret"});
    AddressBook book(http,
                     "https://127.0.0.1:" + std::to_string(TestServer::freeLoopbackPort()) + "/b/");
    for (const std::string href :
         {"https://elsewhere.example/b/x.vcf", "http://127.0.0.1/b/x.vcf", "//elsewhere/x.vcf"}) {
        SCOPED_TRACE(href);
        try {
            book.update(href, "\"1\"", "BEGIN:VCARD\r\nEND:VCARD\r\n");
            FAIL() << "no error";
        } catch (const CardDavError& error) {
            EXPECT_EQ(error.kind(), CardDavError::Kind::BadAnswer) << error.what();
        }
    }
}

// The listing arrives as it is read: an answer that stops short is an error, never a shorter
// list, which would read as cards deleted on the server.
TEST(AddressBookOverScriptedDav, AListingCutShortIsAnErrorAndNoShorterList)
{
    ScriptedDav server;
    std::vector<ScriptedDav::Member> members;
    for (int i = 0; i < 200; ++i)
        members.push_back({"/book/" + std::to_string(i) + ".vcf",
                           "<D:getetag>\"" + std::to_string(i) + "\"</D:getetag>"});
    ScriptedDav::Answer listing = ScriptedDav::multistatus(members);
    server.setScript({{"PROPFIND /book/", listing}});
    HttpClient http({"ayse", "s3cret"});
    AddressBook book(http, server.origin() + "/book/");
    EXPECT_EQ(book.list().size(), members.size());

    listing.cut = true;
    server.setScript({{"PROPFIND /book/", listing}});
    try {
        book.list();
        ADD_FAILURE() << "a listing cut short was taken";
    } catch (const CardDavError& error) {
        EXPECT_EQ(error.kind(), CardDavError::Kind::Network) << error.what();
    }
}
