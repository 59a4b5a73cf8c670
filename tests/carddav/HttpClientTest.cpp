// The HTTP client gives up on a server that trickles its answer, while an answer sent at once
// comes through whole.
#include "HttpClient.h"
#include "CardDavError.h"
#include "ScriptedDav.h"

#include <gtest/gtest.h>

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
