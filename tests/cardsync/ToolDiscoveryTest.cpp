// pelinta-table sync finding the address book from the server's name, refusing a URL that is no
// address book, and moving to another address book with --forget: against Radicale, run as a
// separate program with HOME in a temporary folder and the password in ~/.netrc.
#include "PhoneBook.h"
#include "RunCommand.h"
#include "ServerReader.h"
#include "TableFile.h"
#include "TempDir.h"
#include "TestRadicale.h"
#include "ToolCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ToolDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_root / "data");
        fs::create_directories(m_root / "home" / ".config" / "Pelinta");
        const fs::path netrc = m_root / "home" / ".netrc";
        std::ofstream(netrc) << "machine 127.0.0.1 login " << m_server.user() << " password "
                             << m_server.password() << "\n";
        fs::permissions(netrc, fs::perms::owner_read | fs::perms::owner_write);
        std::ofstream(m_root / "home" / ".config" / "Pelinta" / "carddav")
            << "url = " << m_server.rootUrl() << "\nuser = " << m_server.user() << "\n";
        engine::TableFile::create(m_root / "data", PhoneBook::TableName, PhoneBook::StoreFields());
        engine::TableFile::open(m_root / "data", PhoneBook::TableName, {})
            ->insert({"Ali", "Kaya", "0532 000 00 01", ""});
    }

    // The tool's output, standard error included, and its exit status, as "...\nexit 0\n".
    std::string tool(const std::vector<std::string>& arguments)
    {
        return runCommandWithStatus(toolCommand(m_root / "home", m_root / "data", arguments));
    }

    std::set<std::string> givenNamesIn(const std::string& url)
    {
        std::set<std::string> names;
        for (const ReadCard& card : readByAnotherClient(m_server, url))
            names.insert(card.given);
        return names;
    }

    // The collections the server keeps for the user: a PUT to the wrong place would add one.
    std::set<std::string> collections() const
    {
        std::set<std::string> names;
        for (const fs::directory_entry& entry :
             fs::directory_iterator(m_server.bookFolder().parent_path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // A card put straight into the server's storage, as another program on the server would.
    void putCard(const std::string& book, const std::string& uid, const std::string& family,
                 const std::string& given, const std::string& tel)
    {
        std::ofstream(m_server.bookFolder().parent_path() / book / (uid + ".vcf"))
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" << uid << "\r\nN:" << family << ";" << given
            << ";;;\r\nFN:" << given << "\r\nTEL;TYPE=CELL:" << tel << "\r\nEND:VCARD\r\n";
    }

    static bool holds(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }

    TempDir m_root;
    TestRadicale m_server;
};

const std::string kOneCardAdded =
    "1 card added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed\n";
const std::string kNothingChanged =
    "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed\nexit 0\n";

TEST_F(ToolDiscoveryTest, FindsTheOneAddressBookFromTheServersNameAndRemembersIt)
{
    const std::string first = tool({"sync"});
    EXPECT_EQ(first, "pelinta-table: found the address book \"contacts\" (" + m_server.bookUrl() +
                         ")\n" + kOneCardAdded + "exit 0\n");
    EXPECT_EQ(givenNamesIn(m_server.bookUrl()), std::set<std::string>{"Ali"});

    // With a second address book on the server, the book stays with its own.
    const std::string work = m_server.addBook("work");
    EXPECT_EQ(tool({"sync"}), kNothingChanged);
    EXPECT_EQ(tool({"sync", "--list"}),
              "contacts\t" + m_server.bookUrl() + "\nwork\t" + work + "\nexit 0\n");
}

TEST_F(ToolDiscoveryTest, SeveralAddressBooksAreListedAndNothingIsWritten)
{
    const std::string work = m_server.addBook("work");
    const std::string output = tool({"sync"});
    EXPECT_TRUE(holds(output, "has 2 address books for the user; give the one to sync with as "
                              "--url"))
        << output;
    EXPECT_TRUE(holds(output, "contacts\t" + m_server.bookUrl() + "\nwork\t" + work + "\nexit 2\n"))
        << output;
    EXPECT_TRUE(givenNamesIn(m_server.bookUrl()).empty());
    EXPECT_TRUE(givenNamesIn(work).empty());

    // Nothing bound the book: it syncs with the one picked.
    EXPECT_EQ(tool({"sync", "--url", work}), kOneCardAdded + "exit 0\n");
    EXPECT_EQ(givenNamesIn(work), std::set<std::string>{"Ali"});
}

TEST_F(ToolDiscoveryTest, AUrlThatIsNoAddressBookIsRefusedAndNothingIsWritten)
{
    struct Case {
        std::string url;
        std::string message;
    };
    const std::string home = m_server.rootUrl() + m_server.user() + "/";
    const std::vector<Case> cases = {
        {home, home + " is not an address book but the home of the address books \"contacts\" " +
                   m_server.bookUrl() + "; give the one to sync with as the URL\nexit 2\n"},
        {m_server.rootUrl() + m_server.user(), "is not an address book but the home of"},
        {m_server.collectionUrl("nothing"),
         "there is nothing at " + m_server.collectionUrl("nothing") + " (HTTP 404)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string output = tool({"sync", "--url", c.url});
        EXPECT_TRUE(holds(output, c.message)) << output;
        EXPECT_TRUE(output.ends_with("\nexit 2\n")) << output;
        EXPECT_EQ(collections(), std::set<std::string>{"contacts"});
    }
    EXPECT_TRUE(givenNamesIn(m_server.bookUrl()).empty());
    EXPECT_EQ(tool({"sync", "--url", m_server.bookUrl()}), kOneCardAdded + "exit 0\n");
}

TEST_F(ToolDiscoveryTest, ForgetLetsTheBookSyncWithAnotherAddressBook)
{
    EXPECT_EQ(tool({"sync", "--forget"}),
              "the phone book was not synced with an address book\nexit 0\n");
    for (const char* other : {"--list", "--undo", "--dry-run"})
        EXPECT_TRUE(holds(tool({"sync", "--forget", other}),
                          "--list and --forget go alone, without other options of sync's"));
    ASSERT_EQ(tool({"sync", "--url", m_server.bookUrl()}), kOneCardAdded + "exit 0\n");

    const std::string work = m_server.addBook("work");
    putCard("work", "ali-on-work", "Kaya", "Ali", "0532 000 00 01");
    putCard("work", "veli-on-work", "", "Veli", "0533 000 00 02");
    const std::string refused = tool({"sync", "--url", work});
    EXPECT_TRUE(holds(refused, "the phone book is synced with " + m_server.bookUrl() + ", not " +
                                   work +
                                   "; to move it to another address book, run "
                                   "pelinta-table sync --forget first"))
        << refused;

    EXPECT_EQ(tool({"sync", "--forget"}), "the phone book is no longer synced with " +
                                              m_server.bookUrl() +
                                              "; its entries stay, and the next sync pairs them "
                                              "with the cards by first name, as a first sync "
                                              "does\nexit 0\n");
    EXPECT_EQ(tool({"list"}), "Ali\tKaya\t0532 000 00 01\t\nexit 0\n");

    // Ali is paired with the card of the same name, Veli comes in; nothing is doubled.
    EXPECT_EQ(tool({"sync", "--url", work}),
              "0 cards added, 0 changed, 0 removed; 1 entry added, 0 changed, 0 removed\nexit 0\n");
    EXPECT_EQ(tool({"list"}), "Ali\tKaya\t0532 000 00 01\t\nVeli\t\t0533 000 00 02\t\nexit 0\n");
    EXPECT_EQ(givenNamesIn(work), (std::set<std::string>{"Ali", "Veli"}));
    EXPECT_EQ(tool({"sync", "--url", work}), kNothingChanged);
    EXPECT_EQ(givenNamesIn(m_server.bookUrl()), std::set<std::string>{"Ali"});
}

TEST_F(ToolDiscoveryTest, AnAddressBookGoneFromTheServerIsRefusedWithTheWayOut)
{
    ASSERT_TRUE(tool({"sync"}).ends_with(kOneCardAdded + "exit 0\n"));
    fs::remove_all(m_server.bookFolder());
    EXPECT_EQ(tool({"sync"}), "pelinta-table: there is nothing at " + m_server.bookUrl() +
                                  " (HTTP 404), no address book to sync with; the phone book is "
                                  "synced with it: to sync with another address book, run "
                                  "pelinta-table sync --forget first\nexit 2\n");
    EXPECT_EQ(collections(), std::set<std::string>{});
}

} // namespace
