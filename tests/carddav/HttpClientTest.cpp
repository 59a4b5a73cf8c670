// The HTTP client gives up on a server that trickles its answer, while an answer sent at once
// comes through whole; a busy server's answer is waited out a few times before it stands; after
// a request of a batch fails, no further one goes out; a body sink takes a success's body only.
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

// A sink takes the body of a 2xx answer as it arrives, and nothing else: an allowed error's body
// is collected for the caller to read, a busy server's answer that stands is an error, the bound
// on an answer holds, and a sink that fails ends the request with its error.
TEST(HttpClient, ASinkTakesTheBodyOfASuccessOnly)
{
    ScriptedDav server;
    std::string large;
    for (int i = 0; large.size() < 300'000; ++i)
        large += "<response>" + std::to_string(i) + "</response>\n";
    server.setScript({{"GET /large", {207, {}, large}},
                      {"GET /gone", {404, {}, "not here"}},
                      {"GET /busy", {503, {{"Retry-After", "0"}}, "later"}}});
    HttpClient::Options options;
    options.maxRetries = 2;
    HttpClient http({"ayse", "s3cret"}, options);
    std::string taken;
    int pieces = 0;
    const HttpClient::BodySink sink = [&](std::string_view piece) {
        taken += piece;
        ++pieces;
    };

    const carddav::HttpResponse success =
        http.send({"GET", server.origin() + "/large", {}, {}, {}}, sink);
    EXPECT_EQ(success.status, 207);
    EXPECT_EQ(taken, large);
    EXPECT_GT(pieces, 1);
    EXPECT_TRUE(success.body.empty());

    taken.clear();
    const carddav::HttpResponse gone =
        http.send({"GET", server.origin() + "/gone", {}, {}, {404}}, sink);
    EXPECT_EQ(gone.body, "not here");
    try {
        http.send({"GET", server.origin() + "/busy", {}, {}, {}}, sink);
        ADD_FAILURE() << "the busy answer was taken";
    } catch (const CardDavError& error) {
        EXPECT_EQ(error.status(), 503);
    }
    EXPECT_EQ(taken, "");

    HttpClient::Options small;
    small.maxAnswerBytes = 100'000;
    try {
        HttpClient({"ayse", "s3cret"}, small)
            .send({"GET", server.origin() + "/large", {}, {}, {}}, sink);
        ADD_FAILURE() << "an answer past the bound was taken";
    } catch (const CardDavError& error) {
        EXPECT_EQ(error.kind(), CardDavError::Kind::TooLarge) << error.what();
    }
    EXPECT_THROW(http.send({"GET", server.origin() + "/large", {}, {}, {}},
                           [](std::string_view) { throw std::length_error("no room"); }),
                 std::length_error);
}
