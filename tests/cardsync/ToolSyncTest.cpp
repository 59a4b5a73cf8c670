// pelinta-table sync as a user runs it: the address book from the settings file or the command
// line, the password from ~/.netrc, run as a separate program with HOME in a temporary folder.
#include "HostileCardDav.h"
#include "PhoneBook.h"
#include "RunCommand.h"
#include "ServerReader.h"
#include "TableFile.h"
#include "TempDir.h"
#include "TestRadicale.h"
#include "ToolCommand.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A port on loopback that nobody answers on, to see whether anything tried to connect to it.
class Listener {
public:
    Listener() : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_socket, 8) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no loopback listener");
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_socket); }

    int port() const { return m_port; }
    bool wasReached() const
    {
        pollfd waiting{m_socket, POLLIN, 0};
        return ::poll(&waiting, 1, 0) > 0;
    }

private:
    int m_socket;
    int m_port = 0;
};

class ToolSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_root / "data");
        fs::create_directories(m_root / "home" / ".config" / "Pelinta");
        // A .netrc entry is looked up by host, so the machine named here has to be the host in the
        // test server's URL.
        writeNetrc("machine 127.0.0.1 login " + m_server.user() + " password " +
                   m_server.password() + "\n");
        engine::TableFile::create(m_root / "data", PhoneBook::TableName, PhoneBook::StoreFields());
        engine::TableFile::open(m_root / "data", PhoneBook::TableName, {})
            ->insert({"Ali", "Kaya", "0532 000 00 01", ""});
    }

    void writeNetrc(const std::string& text,
                    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write)
    {
        const fs::path netrc = m_root / "home" / ".netrc";
        std::ofstream(netrc) << text;
        // Sets the mode explicitly, since a newly created file gets one that depends on the umask.
        // The stream above is already closed, so the text is written before the mode changes.
        fs::permissions(netrc, mode);
    }

    void writeSettings(const std::string& text)
    {
        std::ofstream(m_root / "home" / ".config" / "Pelinta" / "carddav") << text;
    }

    // The tool's standard output; throws with its messages when it fails.
    std::string tool(const std::vector<std::string>& arguments)
    {
        return runCommand(toolCommand(m_root / "home", m_root / "data", arguments));
    }

    // The tool's output and its exit status, as "...\nexit 2".
    std::string toolWithStatus(const std::vector<std::string>& arguments)
    {
        return runCommandWithStatus(toolCommand(m_root / "home", m_root / "data", arguments));
    }

    // Turns a failed run into its message. If the tool succeeds, the test is marked as failed and
    // an empty string comes back, in which the callers' searches find nothing.
    std::string failure(const std::vector<std::string>& arguments)
    {
        try {
            tool(arguments);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        ADD_FAILURE() << "the tool succeeded";
        return {};
    }

    TempDir m_root;
    TestRadicale m_server;
};

TEST_F(ToolSyncTest, SyncsWithTheAddressBookOfTheSettingsFileOrTheCommandLine)
{
    writeSettings("# the phone's address book\nurl = " + m_server.bookUrl() +
                  "\nuser = " + m_server.user() + "\n");
    EXPECT_EQ(tool({"sync"}),
              "1 card added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed\n");
    std::vector<ReadCard> cards = readByAnotherClient(m_server, m_server.bookUrl());
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards.front().given, "Ali");

    // --url names another address book than the settings file; the book stays with its own.
    const std::string other = m_server.addBook("other");
    EXPECT_NE(failure({"sync", "--url", other}).find("is synced with " + m_server.bookUrl()),
              std::string::npos);
}

TEST_F(ToolSyncTest, RefusesWhatWouldLeakThePasswordOrLacksASetting)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string settings;
        std::string message;
    };
    const std::string url = m_server.bookUrl();
    const std::vector<Case> cases = {
        {{"sync"}, "", "no address book to sync with: give --url, or set url in"},
        {{"sync", "--url", url}, "", "no user name for " + url},
        {{"sync", "--url", "http://dav.example.org/ayse/", "--user", "ayse"},
         "",
         "the password would cross the network unencrypted"},
        {{"sync"}, "url " + url + "\n", "carddav, line 1: expected \"url = ...\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        writeSettings(c.settings);
        EXPECT_NE(failure(c.arguments).find(c.message), std::string::npos);
    }
    // User information in the URL: the request would go to the host after the '@'.
    Listener listener;
    const std::string here = "127.0.0.1:" + std::to_string(listener.port());
    for (const std::string& leaky :
         {"http://localhost:1@" + here + "/x/", "http://" + m_server.user() + "@" + here + "/x/"}) {
        SCOPED_TRACE(leaky);
        writeSettings("");
        const std::string message = failure({"sync", "--url", leaky, "--user", m_server.user()});
        EXPECT_NE(message.find("names a user or password before its host"), std::string::npos)
            << message;
        EXPECT_EQ(message.find("localhost:1"), std::string::npos) << "the password is not shown";
    }
    EXPECT_FALSE(listener.wasReached()) << "no request was sent";
    writeSettings("url = " + url + "\nuser = " + m_server.user() + "\n");
    writeNetrc("machine 127.0.0.1 login " + m_server.user() + " password " + m_server.password() +
                   "\n",
               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                   fs::perms::others_read);
    EXPECT_NE(failure({"sync"}).find(".netrc"), std::string::npos) << "others may read it";
    EXPECT_TRUE(readByAnotherClient(m_server, url).empty());
}

// A sync that would delete every synced card fails with exit status 2 and changes nothing; a dry
// run shows it, names made safe for the terminal; --allow-deletions carries it out.
TEST_F(ToolSyncTest, ARefusedSyncFailsAndADryRunShowsWhatItWouldDo)
{
    writeSettings("url = " + m_server.bookUrl() + "\nuser = " + m_server.user() + "\n");
    tool({"sync"});
    runCommand({"sqlite3", (m_root / "data" / PhoneBook::TableName).string(),
                "INSERT INTO telefon (AD) VALUES ('Can' || char(27) || '[2J'); DELETE FROM telefon "
                "WHERE AD = 'Ali'"});

    const std::string refused = toolWithStatus({"sync"});
    EXPECT_NE(refused.find("refusing to sync: it would delete 1 of the 1 synced cards"),
              std::string::npos)
        << refused;
    EXPECT_TRUE(refused.ends_with("exit 2\n")) << refused;
    EXPECT_EQ(readByAnotherClient(m_server, m_server.bookUrl()).size(), 1u);

    const std::string plan = toolWithStatus({"sync", "--dry-run"});
    EXPECT_NE(plan.find("delete the card "), std::string::npos) << plan;
    EXPECT_NE(plan.find("(entry \"Ali\" was deleted here)\n"), std::string::npos) << plan;
    // The new entry's name is no card's: the plan leaves it here, and says so.
    EXPECT_NE(plan.find("pelinta-table: \"Can\\x1b[2J\" is not sent: a card cannot hold its first "
                        "name\n"),
              std::string::npos)
        << plan;
    EXPECT_TRUE(plan.ends_with("dry run: 1 action, nothing changed\nexit 0\n")) << plan;
    EXPECT_EQ(readByAnotherClient(m_server, m_server.bookUrl()).front().given, "Ali");

    // The new entry's name is no card's: it stays here, with a notice.
    EXPECT_EQ(tool({"sync", "--allow-deletions"}),
              "pelinta-table: \"Can\\x1b[2J\" is not sent: a card cannot hold its first name\n"
              "0 cards added, 0 changed, 1 removed; 0 entries added, 0 changed, 0 removed\n");
    EXPECT_TRUE(readByAnotherClient(m_server, m_server.bookUrl()).empty());

    // And an undo brings Ali's card back, as it was.
    EXPECT_EQ(tool({"sync", "--undo"}), "undone: 0 entries and 1 card put back; 0 could not be\n");
    std::vector<ReadCard> back = readByAnotherClient(m_server, m_server.bookUrl());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.front().given, "Ali");
    EXPECT_EQ(back.front().tels, "0532 000 00 01");
}

// A server that lists its reports without sync-collection is not asked for one. One that lists
// none is asked, and once it has refused, the book's syncs list the cards without asking again
// for a day.
TEST_F(ToolSyncTest, ASyncCollectionTheServerRefusesIsNotAskedForAgainForADay)
{
    HostileCardDav server({}, R"({"reports": ["C:addressbook-multiget", "C:addressbook-query"]})");
    const std::vector<std::string> sync{"sync", "--url", server.bookUrl(), "--user", "ayse"};
    EXPECT_EQ(tool(sync),
              "1 card added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed\n");
    EXPECT_EQ(tool(sync),
              "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed\n");
    EXPECT_EQ(server.syncCollectionsAsked(), 0);

    server.setFaults("{}");
    tool({"sync", "--forget"});
    tool(sync);
    EXPECT_EQ(server.syncCollectionsAsked(), 1);
    tool(sync);
    EXPECT_EQ(server.syncCollectionsAsked(), 1);

    runCommand({"sqlite3", (m_root / "data" / PhoneBook::TableName).string(),
                "UPDATE pelinta_sync_settings SET value = '1000' WHERE name = "
                "'sync-collection-refused'"});
    tool(sync);
    EXPECT_EQ(server.syncCollectionsAsked(), 2);
}

// The book's own address book is asked of the server again only before a sync writes to it:
// one that has become a collection of another kind gets nothing.
TEST_F(ToolSyncTest, TheBooksOwnAddressBookIsAskedOfAgainBeforeAnythingIsWrittenThere)
{
    HostileCardDav server({}, "{}");
    const std::vector<std::string> sync{"sync", "--url", server.bookUrl(), "--user", "ayse"};
    tool(sync);
    ASSERT_EQ(server.writes().size(), 1u);

    server.setFaults(R"({"plainCollection": true})");
    EXPECT_EQ(tool(sync),
              "0 cards added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed\n");
    engine::TableFile::open(m_root / "data", PhoneBook::TableName, {})
        ->insert({"Can", "Ak", "0533 000 00 02", ""});
    const std::string refused = toolWithStatus(sync);
    EXPECT_NE(refused.find(server.bookUrl() + " is a collection that is not an address book; "
                                              "nothing is written there"),
              std::string::npos)
        << refused;
    EXPECT_TRUE(refused.ends_with("exit 2\n")) << refused;
    EXPECT_EQ(server.writes().size(), 1u) << "nothing sent after the first sync";
}

} // namespace
