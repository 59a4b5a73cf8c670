// Finding the user's address books from the server's name, and telling what a URL names before
// anything is written there: against Radicale, and against a scripted server for the redirects
// and answers that would lead the password elsewhere.
#include "AddressBookFinder.h"
#include "AddressBook.h"
#include "CardDavError.h"
#include "ResourceProbe.h"
#include "ScriptedDav.h"
#include "TestRadicale.h"

#include <gtest/gtest.h>

#include <functional>

using carddav::AddressBookFinder;
using carddav::CardDavError;
using carddav::FoundAddressBook;
using carddav::HttpClient;
using carddav::ResourceKind;
using carddav::ResourceProbe;

namespace {

std::vector<std::string> urlsOf(const std::vector<FoundAddressBook>& books)
{
    std::vector<std::string> urls;
    for (const FoundAddressBook& book : books)
        urls.push_back(book.url);
    return urls;
}

// The CardDavError that `action` throws; fails the test when it throws none.
CardDavError errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CardDavError& error) {
        return error;
    }
    ADD_FAILURE() << "no CardDavError";
    return CardDavError(CardDavError::Kind::Network, "", 0, "");
}

const std::string kAddressBookType = "<D:resourcetype><D:collection/><C:addressbook/>"
                                     "</D:resourcetype>";

// A server whose CardDAV service is under /dav/: a principal, a home with two address books
// and a collection of another kind.
ScriptedDav::Script serviceUnderDav()
{
    ScriptedDav::Script script;
    script["PROPFIND /.well-known/carddav"] = ScriptedDav::redirect(301, "/dav/");
    script["PROPFIND /dav/"] = ScriptedDav::multistatus(
        {{"/dav/", "<D:current-user-principal><D:href>/dav/principals/ayse/</D:href>"
                   "</D:current-user-principal>"}});
    script["PROPFIND /dav/principals/ayse/"] = ScriptedDav::multistatus(
        {{"/dav/principals/ayse/", "<C:addressbook-home-set><D:href>/dav/books/ayse/</D:href>"
                                   "</C:addressbook-home-set>"}});
    script["PROPFIND /dav/books/ayse/"] = ScriptedDav::multistatus({
        {"/dav/books/ayse/", "<D:resourcetype><D:collection/></D:resourcetype>"},
        {"/dav/books/ayse/contacts/", kAddressBookType + "<D:displayname>Kişiler</D:displayname>"},
        {"/dav/books/ayse/notes/", "<D:resourcetype><D:collection/></D:resourcetype>"},
        {"/dav/books/ayse/work/", kAddressBookType + "<D:displayname>İş</D:displayname>"},
    });
    return script;
}

} // namespace

TEST(AddressBookFinder, FindsTheOneAddressBookOnRadicaleFromTheServersRoot)
{
    TestRadicale server;
    HttpClient http{{server.user(), server.password()}};
    const std::vector<FoundAddressBook> found = AddressBookFinder(http, server.rootUrl()).find();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().url, server.bookUrl());
    EXPECT_EQ(found.front().displayName, "contacts");

    server.addBook("work");
    EXPECT_EQ(urlsOf(AddressBookFinder(http, server.rootUrl()).find()),
              (std::vector<std::string>{server.bookUrl(), server.collectionUrl("work")}));
}

TEST(AddressBookFinder, FollowsRedirectsOnTheNamedHostToTheHomesAddressBooks)
{
    ScriptedDav server;
    ScriptedDav::Script script = serviceUnderDav();
    // Five redirects on the way, the most a request follows.
    script["PROPFIND /.well-known/carddav"] = ScriptedDav::redirect(301, "/r1");
    script["PROPFIND /r1"] = ScriptedDav::redirect(302, server.origin() + "/r2");
    script["PROPFIND /r2"] = ScriptedDav::redirect(307, "r3");
    script["PROPFIND /r3"] = ScriptedDav::redirect(308, "/r4");
    script["PROPFIND /r4"] = ScriptedDav::redirect(303, "/dav/");
    server.setScript(script);
    HttpClient http{{"ayse", "s3cret"}};

    const std::vector<FoundAddressBook> found =
        AddressBookFinder(http, server.origin() + "/").find();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].url, server.origin() + "/dav/books/ayse/contacts/");
    EXPECT_EQ(found[0].displayName, "Kişiler");
    EXPECT_EQ(found[1].url, server.origin() + "/dav/books/ayse/work/");
    EXPECT_EQ(found[1].displayName, "İş");
}

TEST(AddressBookFinder, WithoutAWellKnownAddressTheServersRootIsAsked)
{
    ScriptedDav server;
    ScriptedDav::Script script = serviceUnderDav();
    script.erase("PROPFIND /.well-known/carddav");
    script["PROPFIND /"] = ScriptedDav::multistatus(
        {{"/", "<D:current-user-principal><D:href>/dav/principals/ayse/</D:href>"
               "</D:current-user-principal>"}});
    server.setScript(script);
    HttpClient http{{"ayse", "s3cret"}};
    EXPECT_EQ(AddressBookFinder(http, server.origin() + "/").find().size(), 2u);
}

TEST(AddressBookFinder, StopsWhereThePasswordWouldGoElsewhereOrTheRedirectsNeverEnd)
{
    ScriptedDav server, elsewhere;
    elsewhere.setScript(serviceUnderDav());
    // The other server is this machine too, under another name: another host to the client.
    const std::string other = "http://localhost:" + elsewhere.origin().substr(17);
    struct Case {
        std::string request;
        ScriptedDav::Answer answer;
        std::string message;
        std::size_t requests = 0; // how many the server gets, where the case counts them
    };
    const std::vector<Case> cases = {
        {"PROPFIND /.well-known/carddav", ScriptedDav::redirect(301, other + "/dav/"),
         "put url = " + other + "/dav/ in the settings"},
        {"PROPFIND /dav/",
         ScriptedDav::multistatus({{"/dav/", "<D:current-user-principal><D:href>" + other +
                                                 "/dav/principals/ayse/</D:href>"
                                                 "</D:current-user-principal>"}}),
         "on another server than 127.0.0.1"},
        {"PROPFIND /dav/principals/ayse/",
         ScriptedDav::multistatus(
             {{"/dav/principals/ayse/", "<C:addressbook-home-set><D:href>" + other +
                                            "/dav/books/ayse/</D:href></C:addressbook-home-set>"}}),
         "on another server than 127.0.0.1"},
        {"PROPFIND /.well-known/carddav", ScriptedDav::redirect(301, "http://dav.example.org/dav/"),
         "which is not https"},
        {"PROPFIND /.well-known/carddav",
         ScriptedDav::redirect(301, "http://ayse:s3cret@127.0.0.1:" + server.origin().substr(17) +
                                        "/dav/"),
         "names a user or password"},
        // The first request and the five redirects it may follow.
        {"PROPFIND /.well-known/carddav", ScriptedDav::redirect(302, "/.well-known/carddav"),
         "more than five redirects", 6},
    };
    HttpClient http{{"ayse", "s3cret"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ScriptedDav::Script script = serviceUnderDav();
        script[c.request] = c.answer;
        server.setScript(script);
        const std::size_t before = server.requests().size();
        const CardDavError error =
            errorOf([&] { AddressBookFinder(http, server.origin() + "/").find(); });
        EXPECT_EQ(error.kind(),
                  c.requests ? CardDavError::Kind::BadAnswer : CardDavError::Kind::OtherServer);
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        if (c.requests) {
            EXPECT_EQ(server.requests().size() - before, c.requests);
        }
    }
    EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests().front();
}

TEST(ResourceProbe, TellsWhatARadicaleUrlNames)
{
    TestRadicale server;
    HttpClient http{{server.user(), server.password()}};
    carddav::AddressBook book(http, server.bookUrl());
    const carddav::CardRef card =
        book.create("ali.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ali\r\nN:;Ali;;;\r\nFN:Ali\r\n"
                               "END:VCARD\r\n");
    struct Case {
        std::string url;
        ResourceKind kind;
        std::vector<std::string> addressBooks;
    };
    const std::string home = server.rootUrl() + server.user() + "/";
    for (const Case& c : std::vector<Case>{
             {server.bookUrl(), ResourceKind::AddressBook, {}},
             {home, ResourceKind::AddressBookHome, {server.bookUrl()}},
             {home.substr(0, home.size() - 1), ResourceKind::AddressBookHome, {server.bookUrl()}},
             {server.rootUrl(), ResourceKind::Collection, {}},
             {card.href, ResourceKind::File, {}},
             {server.collectionUrl("nothing"), ResourceKind::Nothing, {}},
         }) {
        SCOPED_TRACE(c.url);
        const carddav::Resource resource = ResourceProbe(http).describe(c.url);
        EXPECT_EQ(resource.kind, c.kind);
        EXPECT_EQ(urlsOf(resource.addressBooks), c.addressBooks);
    }
    ResourceProbe(http).requireAddressBook(server.bookUrl());
    const CardDavError error = errorOf([&] { ResourceProbe(http).requireAddressBook(home); });
    EXPECT_EQ(error.kind(), CardDavError::Kind::NotAddressBook);
    EXPECT_EQ(std::string(error.what()), home +
                                             " is not an address book but the home of the "
                                             "address books \"contacts\" " +
                                             server.bookUrl() +
                                             "; give the one to sync with as "
                                             "the URL");
}

TEST(ResourceProbe, FollowsNoRedirect)
{
    ScriptedDav server;
    server.setScript({{"PROPFIND /book/", ScriptedDav::redirect(301, "/other/")}});
    HttpClient http{{"ayse", "s3cret"}};
    const CardDavError error =
        errorOf([&] { ResourceProbe(http).requireAddressBook(server.origin() + "/book/"); });
    EXPECT_EQ(error.status(), 301);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"PROPFIND /book/ password"});
}
