#include "Url.h"
#include "CardDavError.h"

#include <gtest/gtest.h>

using carddav::Url;

namespace {

const std::string kBook = "https://Dav.Example.org/ayse/contacts/";

} // namespace

TEST(Url, HrefsInEveryFormServersWriteResolveToOneName)
{
    struct Case {
        std::string href;
        std::string expected;
    };
    const std::string card = "https://dav.example.org/ayse/contacts/a%20b.vcf";
    for (const Case& c : std::vector<Case>{
             {"/ayse/contacts/a%20b.vcf", card},
             {"a%20b.vcf", card},
             {"https://dav.example.org/ayse/contacts/a%20b.vcf", card},
             {"HTTPS://DAV.EXAMPLE.ORG:443/ayse/contacts/a%20b.vcf", card},
             {"/ayse/contacts/a b.vcf", card},
             {"/ayse/%63ontacts/a%20b.vcf", card},
             {"/ayse/contacts/x%2cy%7e.vcf", "https://dav.example.org/ayse/contacts/x,y~.vcf"},
             {"/ayse/contacts/%c3%bc.vcf", "https://dav.example.org/ayse/contacts/%C3%BC.vcf"},
             {"/ayse/contacts/ü.vcf", "https://dav.example.org/ayse/contacts/%C3%BC.vcf"},
             {"/ayse/contacts/a%2Fb.vcf", "https://dav.example.org/ayse/contacts/a%2Fb.vcf"},
             {"../other/x.vcf", "https://dav.example.org/ayse/other/x.vcf"},
             {"%2e%2e/other/x.vcf", "https://dav.example.org/ayse/other/x.vcf"},
             {"/ayse/contacts/%2E/%2e%2e/%2e%2e/x.vcf", "https://dav.example.org/x.vcf"},
             {"/ayse/contacts/a/%2e%2e", "https://dav.example.org/ayse/contacts/"},
             {"http://127.0.0.1:5232/u/b/x.vcf", "http://127.0.0.1:5232/u/b/x.vcf"},
         }) {
        SCOPED_TRACE(c.href);
        EXPECT_EQ(Url::resolved(kBook, c.href), c.expected);
    }
}

// The plain hrefs servers list for every card are resolved without libcurl's parser; they must
// come out exactly as those that go through it, such as the same href with a letter encoded.
TEST(Url, PlainHrefsResolveAsThoseTheParserReads)
{
    const std::vector<std::string> bases = {kBook, "http://127.0.0.1:5232/u/b/",
                                            "https://h.example:8443"};
    for (const std::string& base : bases) {
        for (const std::string href :
             {"/ayse/contacts/pelinta-1d13-a0c2.vcf", "/a", "/a/b/", "/a//b.vcf", "/.hidden/x.vcf",
              "/a/...vcf", "/~u/x_y-z.vcf"}) {
            SCOPED_TRACE(base + " " + href);
            // The first letter, always one of these, percent-encoded.
            const std::string code = href[1] == '.' ? "%2E" : href[1] == '~' ? "%7E" : "%61";
            const std::string encoded = "/" + code + href.substr(2);
            EXPECT_EQ(Url::resolved(base, href), Url::resolved(base, encoded));
        }
    }
    // Dot segments, a network path and anything but unreserved characters take the parser's way.
    EXPECT_EQ(Url::resolved(kBook, "/a/./b/../c.vcf"), "https://dav.example.org/a/c.vcf");
    EXPECT_EQ(Url::resolved(kBook, "//other.example/x.vcf"), "https://other.example/x.vcf");
    EXPECT_EQ(Url::resolved(kBook, "/a/.."), "https://dav.example.org/");
}

// A card's name in its one form reads back as itself, whatever percent-encoding its host had:
// libcurl undoes a host's encoding, which could bring in a '%' read as an encoding next time
// (a different host, or one libcurl then refuses).
TEST(Url, OneFormReadsBackAsItself)
{
    for (const std::string href : {"http://a%2541/x.vcf", "http://%2541/x.vcf", "/ayse/%2541.vcf",
                                   "http://%%%%%%324/a.vcf", "http://%341/x.vcf"}) {
        SCOPED_TRACE(href);
        const std::string once = Url::resolved(kBook, href);
        EXPECT_EQ(Url::normalized(once), once);
    }
    EXPECT_EQ(Url::normalized("http://a%2541/x.vcf"), "http://a%2541/x.vcf");
}

TEST(Url, CredentialsNeverShow)
{
    EXPECT_EQ(Url::shown("https://ayse:s3cret@dav.example.org/ayse/"),
              "https://dav.example.org/ayse/");
    EXPECT_EQ(Url::shown("not a url at all"), "(invalid URL)");
}

TEST(Url, ResourceNamesAndCollections)
{
    EXPECT_EQ(Url::encodedSegment("Ayşe Y/1.vcf"), "Ay%C5%9Fe%20Y%2F1.vcf");
    EXPECT_EQ(Url::asCollection("https://dav.example.org/ayse/contacts"), kBook.substr(0, 8) +
                                                                              "dav.example.org/"
                                                                              "ayse/contacts/");
    EXPECT_EQ(Url::asCollection("https://dav.example.org"), "https://dav.example.org/");
    EXPECT_EQ(Url::path("https://dav.example.org/ayse/a%20b.vcf"), "/ayse/a%20b.vcf");
    EXPECT_THROW(Url::resolved("no url", "x.vcf"), carddav::CardDavError);
}

// The host a password may go to in the clear is decided on the host libcurl connects to, however
// the URL spells it.
TEST(Url, LoopbackAndUserInfoAreDecidedOnTheHostTheRequestGoesTo)
{
    struct Case {
        std::string url;
        bool userInfo;
        bool loopback;
    };
    for (const Case& c : std::vector<Case>{
             {"http://localhost:5232/ayse/", false, true},
             {"http://127.0.0.1/", false, true},
             {"http://[::1]:5232/", false, true},
             {"http://localhost:1@evil.invalid/x/", true, false},
             {"http://ayse@localhost/", true, true},
             {"http://ayse:pw@127.0.0.1/", true, true},
             {"http://@localhost/", true, true},
             {"http://:@localhost/", true, true},
             {"http://localhost\\@evil.invalid/", true, false},
             {"http://evil.invalid#@localhost/", false, false},
             {"http://evil.invalid?@localhost/", false, false},
             {"http://localhost.example/", false, false},
             {"http://127.0.0.1.example/", false, false},
             {"http://127.0.0.1%2eevil.invalid/", false, false},
             {"http://localhost%40evil.invalid/", false, false},
             {"http://[0:0:0:0:0:0:0:1]/", false, true},
             {"http://[0::1]/", false, true},
             {"http://[::0001]/", false, true},
             {"http://[::1%25lo]/", false, true},
             {"http://[::ffff:127.0.0.1]/", false, false},
             {"http://[::2]/", false, false},
             {"HTTP://LOCALHOST/", false, true},
             {"http://LocalHost./", false, true},
             {"http://localhost../", false, false},
             {"http://%6c%6fcalhost/", false, true},
             {"http://127.1/", false, true},
             {"http://%3127.1/", false, true},
             {"http:/%3127.1", false, true},
             {"http://0x7f.0.0.1/", false, true},
             {"http://2130706433/", false, true},
             {"http://127.0.0.2/", false, false},
             {"not a url", false, false},
         }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Url::hasUserInfo(c.url), c.userInfo);
        EXPECT_EQ(Url::isLoopback(c.url), c.loopback);
    }
}
