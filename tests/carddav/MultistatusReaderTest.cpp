// A multistatus read as it arrives gives what the listing and the sync report need, wherever the
// pieces of the answer are cut, and refuses what XmlDocument and Multistatus refuse, in their
// words, without a word from libxml2 on standard error.
#include "MultistatusReader.h"
#include "CardDavError.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using carddav::CardDavError;
using carddav::ListedMember;
using carddav::MultistatusReader;

namespace {

constexpr const char* kBook = "https://dav.example.org/ayse/contacts/";

// Prefixes declared on inner elements, a name, a tag, an entity and UTF-8 sequences that any cut
// falls into, a second propstat of 404, text in pieces around a comment and CDATA, and a
// response of another namespace that names nothing.
const std::string kAnswer = R"(<?xml version="1.0" encoding="utf-8"?>
<multistatus xmlns="DAV:">
  <response>
    <href>/ayse/contacts/</href>
    <propstat><prop><resourcetype><collection/><c:addressbook
      xmlns:c="urn:ietf:params:xml:ns:carddav"/></resourcetype></prop>
      <status>HTTP/1.1 200 OK</status></propstat>
  </response>
  <d:response xmlns:d="DAV:">
    <d:href> Gülay%20K.vcf </d:href>
    <d:propstat><d:prop><d:getetag>"g&amp;k-1"</d:getetag></d:prop>
      <d:status>HTTP/1.1 200 OK</d:status></d:propstat>
    <d:propstat><d:prop><d:displayname/></d:prop>
      <d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>
  </d:response>
  <response><href>/ayse/contacts/gone.vcf</href><status>HTTP/1.1 404 Not Found</status></response>
  <response><href>b.vcf</href><propstat><status>HTTP/1.1 200 OK</status>
    <prop><getetag>"b-<!-- ignored -->2<![CDATA[€]]>)"
                            "\r\n"
                            R"(3"</getetag></prop></propstat></response>
  <x:response xmlns:x="urn:x"><x:href>/elsewhere.vcf</x:href></x:response>
  <sync-token>http://example.org/sync/7</sync-token>
</multistatus>)";

const std::vector<ListedMember> kMembers{
    {"https://dav.example.org/ayse/contacts/", 0, true, "", true, true},
    {"https://dav.example.org/ayse/contacts/G%C3%BClay%20K.vcf", 0, true, "\"g&k-1\"", false,
     false},
    {"https://dav.example.org/ayse/contacts/gone.vcf", 404, false, "", false, false},
    {"https://dav.example.org/ayse/contacts/b.vcf", 0, true, "\"b-2€\n3\"", false, false},
};

void read(MultistatusReader& reader, const std::string& answer,
          const std::vector<std::size_t>& cuts)
{
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        reader.take(std::string_view(answer).substr(from, cut - from));
        from = cut;
    }
    reader.take(std::string_view(answer).substr(from));
    reader.finish(207);
}

} // namespace

// Also when the answer names UTF-8 by an alias that libxml2 leaves to ICU to convert.
TEST(MultistatusReader, EveryCutOfTheAnswerReadsTheSame)
{
    std::string aliased = kAnswer;
    aliased.replace(aliased.find("utf-8"), 5, "utf_8");
    for (const std::string& answer : {kAnswer, aliased}) {
        for (std::size_t cut = 0; cut <= answer.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + ": " + answer.substr(cut, 20));
            MultistatusReader reader(kBook);
            read(reader, answer, {cut});
            EXPECT_EQ(reader.members(), kMembers);
            EXPECT_EQ(reader.syncToken(), "http://example.org/sync/7");
        }
    }
    // No text may hold "]]>", wherever it is cut; libxml2 reads a long text as it comes.
    const std::string misplacedEnd = "<multistatus xmlns='DAV:'><response><href>/a/" +
                                     std::string(400, 'x') +
                                     "]]>y.vcf</href></response></multistatus>";
    for (std::size_t cut = 0; cut <= misplacedEnd.size(); ++cut) {
        MultistatusReader reader(kBook);
        EXPECT_THROW(read(reader, misplacedEnd, {cut}), CardDavError) << "cut at " << cut;
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < kAnswer.size(); ++cut)
        everyByte.push_back(cut);
    MultistatusReader reader(kBook);
    read(reader, kAnswer, everyByte);
    EXPECT_EQ(reader.members(), kMembers);
}

// Handed over one by one, the members come as each response ends, and what the taker throws
// ends the reading and comes out of finish().
TEST(MultistatusReader, MembersHandedOverComeAsEachResponseEnds)
{
    MultistatusReader reader(kBook);
    std::vector<ListedMember> taken;
    reader.handEachTo([&](ListedMember&& member) { taken.push_back(std::move(member)); });
    const std::size_t secondEnds = kAnswer.find("</d:response>") + 13;
    reader.take(std::string_view(kAnswer).substr(0, secondEnds));
    EXPECT_EQ(taken, std::vector<ListedMember>(kMembers.begin(), kMembers.begin() + 2));
    reader.take(std::string_view(kAnswer).substr(secondEnds));
    reader.finish(207);
    EXPECT_EQ(taken, kMembers);
    EXPECT_TRUE(reader.members().empty());

    MultistatusReader refusing(kBook);
    int handed = 0;
    refusing.handEachTo([&](ListedMember&&) {
        if (++handed == 2)
            throw std::runtime_error("the taker gives up");
    });
    refusing.take(kAnswer);
    EXPECT_EQ(handed, 2);
    try {
        refusing.finish(207);
        ADD_FAILURE() << "finish() did not throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the taker gives up");
    }
}

TEST(MultistatusReader, RefusesWhatIsNoWellFormedMultistatusInTheWordsOfTheDocumentReader)
{
    const std::string manyElements = [] {
        std::string many = "<multistatus xmlns='DAV:'>";
        for (long i = 0; i < carddav::XmlDocument::kMaxElements; ++i)
            many += "<a/>";
        return many + "</multistatus>";
    }();
    struct Case {
        std::string answer;
        std::string problem;
        long status;
    };
    const std::string reply = std::string("the answer from ") + kBook + " is not a WebDAV reply: ";
    const std::vector<Case> cases{
        {"", reply, 0},
        // A 207 whose body stops short: everything read so far is not taken for the listing.
        {kAnswer.substr(0, kAnswer.size() / 2), reply, 0},
        {"<multistatus xmlns='DAV:'><response></multistatus>", reply, 0},
        {R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;">
           ]><multistatus xmlns="DAV:">&b;</multistatus>)",
         reply + "it has a document type declaration or no element", 0},
        {R"(<!DOCTYPE m [<!ENTITY f SYSTEM "file:///etc/passwd">]><m xmlns="DAV:">&f;</m>)",
         reply + "it has a document type declaration or no element", 0},
        {manyElements, reply + "it holds more than 2000000 elements, which no address book needs",
         0},
        {"<m xmlns='DAV:'><\x1b]0;owned\x07/></m>", reply, 0},
        {"<?xml version='1.0' encoding='bogus'?><multistatus xmlns='DAV:'/>", reply, 0},
        {"<html><body>Login</body></html>",
         std::string("the answer from ") + kBook + " is no WebDAV multistatus", 207},
        {"<multistatus xmlns='urn:x'/>",
         std::string("the answer from ") + kBook + " is no WebDAV multistatus", 207},
    };
    std::FILE* capture = std::tmpfile();
    ASSERT_TRUE(capture);
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 100));
        MultistatusReader reader(kBook);
        try {
            read(reader, c.answer, {c.answer.size() / 3});
            ADD_FAILURE() << "accepted";
        } catch (const CardDavError& error) {
            EXPECT_EQ(error.kind(), CardDavError::Kind::BadAnswer);
            EXPECT_EQ(error.status(), c.status);
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with(c.problem)) << message;
            if (c.problem == reply) {
                EXPECT_GT(message.size(), reply.size()) << "libxml2's reason is given";
            }
        }
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    EXPECT_EQ(std::ftell(capture), 0L) << "libxml2 wrote to standard error";
    std::fclose(capture);
}

TEST(MultistatusReader, AnHrefThatIsNoUrlIsRefused)
{
    MultistatusReader reader(kBook);
    const std::string answer = "<multistatus xmlns='DAV:'><response><href>http://[bad/x.vcf"
                               "</href></response></multistatus>";
    try {
        read(reader, answer, {});
        ADD_FAILURE() << "accepted";
    } catch (const CardDavError& error) {
        EXPECT_EQ(error.kind(), CardDavError::Kind::BadAnswer) << error.what();
    }
}
