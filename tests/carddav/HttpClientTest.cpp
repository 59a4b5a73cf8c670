// The HTTP client gives up on a server that trickles its answer, while an answer sent at once
// comes through whole; a busy server's answer is waited out a few times before it stands; after
// a request of a batch fails, no further one goes out.
#include "HttpClient.h"
#include "CardDavError.h"
#include "ScriptedDav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <vector>

using carddav::CardDavError;
using carddav::HttpClient;

TEST(HttpClient, AServerThatTricklesItsAnswerIsGivenUp)
{
    ScriptedDav server;
    const std::string body(200, 'x');
    server.setScript({{"GET /fast", {200, {}, body}}, {"GET /slow", {200, {}, body, 2}}});
    HttpClient::Options options;
    options.stallTimeoutSeconds = 2; // at 2 bytes a second the answer would take 100 s
    HttpClient http({"ayse", "s3cret"}, options);

    EXPECT_EQ(http.send({"GET", server.origin() + "/fast", {}, {}, {}}).body, body);
    try {
        http.send({"GET", server.origin() + "/slow", {}, {}, {}});
        ADD_FAILURE() << "the trickled answer was taken";
    } catch (const CardDavError& error) {
        EXPECT_EQ(error.kind(), CardDavError::Kind::Network) << error.what();
    }
}

namespace {

long statusOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CardDavError& failure) {
        return failure.status();
    }
}

} // namespace

TEST(HttpClient, ABusyAnswerIsSentAgainAFewTimesAndThenStands)
{
    ScriptedDav server;
    server.setScript({{"GET /ok", {200, {}, "fine"}},
                      {"GET /busy", {503, {{"Retry-After", "0"}}, {}}},
                      {"GET /many", {429, {}, {}}}});
    HttpClient::Options options;
    options.maxRetries = 3;
    options.retryWaitMilliseconds = 1;
    HttpClient http({"ayse", "s3cret"}, options);

    const std::vector<carddav::HttpOutcome> outcomes =
        http.sendAll({{"GET", server.origin() + "/ok", {}, {}, {}},
                      {"GET", server.origin() + "/busy", {}, {}, {}}});
    EXPECT_EQ(outcomes[0].response.body, "fine");
    ASSERT_TRUE(outcomes[1].error);
    EXPECT_EQ(statusOf(outcomes[1].error), 503);
    try {
        http.send({"GET", server.origin() + "/many", {}, {}, {}});
        ADD_FAILURE() << "the busy answer was taken";
    } catch (const CardDavError& error) {
        EXPECT_EQ(error.status(), 429);
    }
    const std::vector<std::string> seen = server.requests();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET /busy password"), 1 + 3);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET /many password"), 1 + 3);
}

TEST(HttpClient, AfterAFailedRequestOfABatchNoFurtherOneIsSent)
{
    ScriptedDav server;
    server.setScript({{"GET /ok", {200, {}, "fine"}}, {"GET /broken", {500, {}, {}}}});
    HttpClient::Options options;
    options.maxInFlight = 1;
    HttpClient http({"ayse", "s3cret"}, options);

    const std::vector<carddav::HttpOutcome> outcomes =
        http.sendAll({{"GET", server.origin() + "/ok", {}, {}, {}},
                      {"GET", server.origin() + "/broken", {}, {}, {}},
                      {"GET", server.origin() + "/ok", {}, {}, {}},
                      {"GET", server.origin() + "/ok", {}, {}, {}}});
    EXPECT_FALSE(outcomes[0].error);
    EXPECT_EQ(statusOf(outcomes[1].error), 500);
    for (std::size_t i = 2; i < outcomes.size(); ++i) {
        EXPECT_FALSE(outcomes[i].sent);
        EXPECT_EQ(statusOf(outcomes[i].error), 500) << "it carries the error that stopped them";
    }
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"GET /ok password", "GET /broken password"}));
}
