// A connection string that cannot be read is refused without a word of it quoted back: it may
// carry a password, and the message ends up in an error box or a terminal.
#include "EngineError.h"
#include "ServerStore.h"

#include <gtest/gtest.h>

namespace {

// Holds a letter outside ASCII, so its percent-encoded form differs from the plain one and has to
// be searched for separately.
constexpr const char* kSecret = "Sır7t";

// Joins the message and the context of each stack entry, so that one search covers both.
std::string everythingSaid(const engine::EngineError& error)
{
    std::string said = error.what();
    for (const engine::ErrorEntry& entry : error.stack())
        said += "\n" + entry.context;
    return said;
}

} // namespace

TEST(ConnectionStringTest, AStringThatCannotBeReadIsRefusedWithoutItsPassword)
{
    const std::string secret = kSecret;
    // Both the keyword form and the URI form are here, and each string carries the secret, in some
    // of them right beside the faulty spot a parser would like to quote.
    const std::string malformed[] = {
        "host=rehber password=" + secret + " dbname",
        "host=rehber password='" + secret + " dbname=pelinta",
        "host=rehber password=" + secret + " pasword=" + secret,
        "host=rehber password=\"" + secret + "\" dbname=pelinta",
        "postgresql://ali:" + secret + "@[::1/pelinta",
        "postgresql://ali:" + secret + "@rehber/pelinta?sslmode",
        "postgresql://ali:" + secret + "@rehber/pelinta?sslmode=require=" + secret,
        "postgresql://ali:" + secret + "%zz@rehber/pelinta",
        "postgresql://ali:" + secret + "%00@rehber/pelinta",
        "postgresql://rehber/pelinta?password=" + secret + "%G1",
        "postgresql://ali:" + secret + "@rehber:5432:1/pelinta",
    };
    for (const std::string& conninfo : malformed) {
        SCOPED_TRACE(conninfo);
        try {
            // Must throw; coming back from here is the failure.
            engine::ServerStore::open(conninfo, "telefon");
            ADD_FAILURE() << "opened";
        } catch (const engine::EngineError& error) {
            std::string said = everythingSaid(error);
            // Strings that cannot be read get the same status as a server that does not answer.
            EXPECT_EQ(error.status(), engine::Status::ServerUnreachable) << said;
            EXPECT_EQ(said.find(secret), std::string::npos) << said;
            EXPECT_EQ(said.find("S%C4%B1r7t"), std::string::npos) << said;
            // A message that cuts the secret's last letter off would pass the search for the whole
            // of it, so its beginning is searched for too.
            EXPECT_EQ(said.find("Sır7"), std::string::npos) << said;
        }
    }
}
