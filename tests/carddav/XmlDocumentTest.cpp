#include "XmlDocument.h"
#include "CardDavError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using carddav::CardDavError;
using carddav::kCardDav;
using carddav::kDav;
using carddav::XmlDocument;

TEST(XmlDocument, ElementsAreFoundByNamespaceWhateverThePrefix)
{
    const XmlDocument document(R"(<?xml version="1.0"?>
        <multistatus xmlns="DAV:" xmlns:card="urn:ietf:params:xml:ns:carddav" xmlns:x="urn:x">
          <response><href> /a/b.vcf </href><propstat><prop>
            <getetag>"1"</getetag><card:address-data>BEGIN:VCARD&#13;
END:VCARD</card:address-data><x:getetag>wrong</x:getetag>
          </prop></propstat></response>
        </multistatus>)",
                               "http://h/");
    const auto response = document.root().child(kDav, "response");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->child(kDav, "href")->text(), "/a/b.vcf");
    const auto prop = response->child(kDav, "propstat")->child(kDav, "prop");
    EXPECT_EQ(prop->children(kDav, "getetag").size(), 1u);
    EXPECT_EQ(prop->child(kDav, "getetag")->text(), "\"1\"");
    EXPECT_EQ(prop->child(kCardDav, "address-data")->text(), "BEGIN:VCARD\r\nEND:VCARD");
    EXPECT_FALSE(prop->child(kCardDav, "getetag"));
}

TEST(XmlDocument, RefusesWhatIsNoPlainWebDavReply)
{
    const std::vector<std::string> answers{
        "",
        "<html><body>Login</body>",
        "<multistatus xmlns='DAV:'><response></multistatus>",
        // Entities that would grow without bound, and one that would read a local file.
        R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">
           ]><m xmlns="DAV:">&b;</m>)",
        R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY f SYSTEM "file:///etc/passwd">]>
           <m xmlns="DAV:">&f;</m>)",
        // Well-formed, but of more elements than a parsed tree should hold in memory.
        "<multistatus xmlns='DAV:'>" +
            [] {
                std::string many;
                for (long i = 0; i < XmlDocument::kMaxElements; ++i)
                    many += "<a/>";
                return many;
            }() +
            "</multistatus>",
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer.substr(0, 200));
        try {
            XmlDocument document(answer, "http://h/book/");
            FAIL() << "accepted";
        } catch (const CardDavError& error) {
            EXPECT_EQ(error.kind(), CardDavError::Kind::BadAnswer);
            EXPECT_NE(std::string(error.what()).find("http://h/book/"), std::string::npos)
                << error.what();
        }
    }
}

// libxml2 reports through its handler only; nothing of a hostile answer reaches the terminal
// behind the tool's back.
TEST(XmlDocument, LibxmlWritesNothingToStandardError)
{
    std::FILE* capture = std::tmpfile();
    ASSERT_TRUE(capture);
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);
    std::string message;
    for (const std::string& answer :
         {std::string("<m xmlns='DAV:'><\x1b]0;owned\x07/></m>"), std::string("<m><a></b></m>"),
          std::string("<?xml version='1.0' encoding='bogus'?><m/>"),
          std::string("<m xmlns='DAV:'>") + std::string(1000, '<') + "</m>",
          std::string("<m xmlns:x='&#0;'/>")}) {
        try {
            XmlDocument document(answer, "http://h/");
        } catch (const CardDavError& error) {
            message += error.what();
        }
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    EXPECT_EQ(std::ftell(capture), 0L);
    std::fclose(capture);
    EXPECT_NE(message.find("(line 1)"), std::string::npos) << message;
}

TEST(XmlDocument, EscapesRequestText)
{
    EXPECT_EQ(XmlDocument::escaped(R"(/a&b/<c>"d".vcf)"), "/a&amp;b/&lt;c&gt;&quot;d&quot;.vcf");
}
