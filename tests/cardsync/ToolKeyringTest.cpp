// pelinta-table sync with the password in a real Secret Service: gnome-keyring-daemon on a
// private session bus (dbus-run-session), the password stored with secret-tool, no ~/.netrc and
// no terminal (setsid), as a sync from a desktop's timer runs. A locked keyring or a missing item
// is passed over with a notice, for ~/.netrc.
#include "PhoneBook.h"
#include "RunCommand.h"
#include "ServerReader.h"
#include "TableFile.h"
#include "TempDir.h"
#include "TestRadicale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Starts the keyring (and waits until it owns its bus name), stores the password for
// $STORE_USER, locks the keyring if $LOCK is set, then runs the command given.
const char* const kSession = R"(
printf %s "$KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q true && break
    sleep 0.1
done
printf %s "$CARDDAV_PASSWORD" |
    secret-tool store --label="Pelinta CardDAV" host 127.0.0.1 user "$STORE_USER" 2>&1 || exit 99
if [ -n "$LOCK" ]; then
    dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.Lock \
        array:objpath:/org/freedesktop/secrets/collection/login 2>&1 >/dev/null || exit 98
fi
"$@" 2>&1
echo exit $?
)";

struct Keyring {
    std::string storedFor; // the user name of the item stored
    bool locked = false;
    bool netrc = false; // ~/.netrc has the password too
};

// The tool's output with standard error, and its exit status ("...\nexit 0\n").
std::string syncWith(const TestRadicale& server, const Keyring& keyring)
{
    TempDir root;
    const fs::path home = root / "home";
    const fs::path runtime = root / "run";
    fs::create_directories(home / ".config" / "Pelinta");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    fs::create_directories(root / "data");
    std::ofstream(home / ".config" / "Pelinta" / "carddav")
        << "url = " << server.bookUrl() << "\nuser = " << server.user() << "\n";
    if (keyring.netrc) {
        std::ofstream(home / ".netrc") << "machine 127.0.0.1 login " << server.user()
                                       << " password " << server.password() << "\n";
        fs::permissions(home / ".netrc", fs::perms::owner_read | fs::perms::owner_write);
    }
    engine::TableFile::create(root / "data", PhoneBook::TableName, PhoneBook::StoreFields());
    engine::TableFile::open(root / "data", PhoneBook::TableName, {})
        ->insert({"Ali", "Kaya", "0532 000 00 01", ""});
    return runCommand({"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home.string(),
                       "XDG_RUNTIME_DIR=" + runtime.string(), "KEYRING_PASSWORD=keyring-pass",
                       "CARDDAV_PASSWORD=" + server.password(), "STORE_USER=" + keyring.storedFor,
                       std::string("LOCK=") + (keyring.locked ? "yes" : ""), "setsid", "-w", "sh",
                       "-c",
                       // The bus daemon's own complaints (about file limits, say) go to its
                       // standard error; the session's commands write theirs to standard output.
                       "dbus-run-session -- sh -c \"$0\" sh \"$@\" 2>/dev/null", kSession,
                       PELINTA_TABLE_PATH, "--dir", (root / "data").string(), "sync"});
}

const std::string kSynced =
    "1 card added, 0 changed, 0 removed; 0 entries added, 0 changed, 0 removed\nexit 0\n";

} // namespace

TEST(ToolKeyring, ThePasswordComesFromTheSecretServiceElseNetrcWithANotice)
{
    struct Case {
        Keyring keyring;
        std::string notice; // before the tool's line; empty: none
        std::string end;    // how the output ends
    };
    const std::vector<Case> cases = {
        {{"ayse", false, false}, "", kSynced},
        {{"ayse", true, true},
         "pelinta-table: the password for ayse at 127.0.0.1 is in a locked keyring, which is not "
         "unlocked from here; looking in ",
         kSynced},
        {{"veli", false, true},
         "pelinta-table: the Secret Service holds no password for ayse at 127.0.0.1 "
         "(secret-tool store --label=\"Pelinta CardDAV\" host 127.0.0.1 user ayse stores one); "
         "looking in ",
         kSynced},
        {{"ayse", true, false},
         "pelinta-table: the password for ayse at 127.0.0.1 is in a locked keyring",
         "no terminal to ask on\nexit 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyring.storedFor + (c.keyring.locked ? ", locked" : "") +
                     (c.keyring.netrc ? ", netrc" : ""));
        TestRadicale server;
        const std::string output = syncWith(server, c.keyring);
        if (c.notice.empty()) {
            EXPECT_EQ(output, c.end);
        } else {
            EXPECT_TRUE(output.starts_with(c.notice)) << output;
            EXPECT_TRUE(output.ends_with(c.end)) << output;
        }
        const std::size_t cards = readByAnotherClient(server, server.bookUrl()).size();
        EXPECT_EQ(cards, c.end == kSynced ? 1u : 0u);
    }
}
