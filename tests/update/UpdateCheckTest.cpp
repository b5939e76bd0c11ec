/*
 * Exercises version parsing and the feed-based update check end to end. The VersionNumber cases
 * check only the sign of each comparison and which strings parse. Each feed case starts its own
 * LoopbackServer that gives one fixed status and body. FeedUpdateChecker reaches that server
 * through a CurlHttpTransport that trusts only the loopback authority. The test then checks the
 * result's kind, version and URL, and uses the server's journal to confirm a single GET of the
 * feed path. The last test covers a build configured without a feed: there is no checker, but a
 * version and a checkout folder are still compiled in.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/linux/CurlHttpTransport.h"
#include "support/LoopbackServer.h"
#include "update/FeedUpdateChecker.h"
#include "update/VersionNumber.h"
#include "update/linux/BuildUpdateChecker.h"

namespace tellwick {
namespace {

using testing::Exchange;
using testing::LoopbackServer;
using Kind = UpdateCheckResult::Kind;

TEST(VersionNumberTest, DottedNumbersCompareByPartWithMissingPartsAsZero) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // sign of a <=> b
    };
    const Case cases[] = {
        {"1.5.0", "1.5.0", 0},  {"1.5", "1.5.0", 0},     {"1.10.0", "1.9.9", 1}, {"2", "1.99.99", 1},
        {"0.1.0", "0.1.1", -1}, {"1.2.3.4", "1.2.3", 1}, {"007", "7", 0},
    };
    for (const auto& c : cases) {
        const auto a = VersionNumber::parse(c.a);
        const auto b = VersionNumber::parse(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        const auto order = *a <=> *b;
        // The comparison result is reduced to -1, 0 or 1 so that it can be checked against the
        // table's order column.
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << c.a << " vs " << c.b;
    }
    // parse must reject every one of these. Four parts are accepted above, but five are not.
    for (const char* bad :
         {"", "1.", ".1", "1..2", "1.x", "v1.2", "1.2.3.4.5", "1.2-beta", " 1.2", "1234567890"})
        EXPECT_FALSE(VersionNumber::parse(bad)) << bad;
}

// The current version is 1.4.2. Only a 200 answer whose body is a JSON object with a dotted
// textual version and an https URL with a host gives a decision. Such a body is "available" only
// when its version is newer: 1.5.0 is, while 1.4 (read as 1.4.0) and 0.9.9 are not. A 404 fails
// even though its body would announce 9.0.0, and so does a body padded past maxFeedBytes. The
// extra "build" member in the first case does no harm.
TEST(UpdateCheckTest, TheFeedDecidesOnlyWhenItIsAWellFormedDocument) {
    struct Case {
        int status;
        std::string body;
        UpdateCheckResult::Kind kind;
        std::string version;
    };
    const std::string page = "https://tellwick.example/download";
    const Case cases[] = {
        {200, R"({"version":"1.5.0","build":"31","url":")" + page + R"("})", Kind::available, "1.5.0"},
        {200, R"({"version":"1.4.2","url":")" + page + R"("})", Kind::upToDate, ""},
        {200, R"({"version":"1.4","url":")" + page + R"("})", Kind::upToDate, ""},
        {200, R"({"version":"0.9.9","url":")" + page + R"("})", Kind::upToDate, ""},
        {404, R"({"version":"9.0.0","url":")" + page + R"("})", Kind::failed, ""},
        {500, "", Kind::failed, ""},
        {200, "<html>not json</html>", Kind::failed, ""},
        {200, R"(["1.5.0"])", Kind::failed, ""},
        {200, R"({"version":"1.5.0"})", Kind::failed, ""},
        {200, R"({"version":150,"url":")" + page + R"("})", Kind::failed, ""},
        {200, R"({"version":"1.5.0-beta","url":")" + page + R"("})", Kind::failed, ""},
        {200, R"({"version":"1.5.0","url":"http://tellwick.example/download"})", Kind::failed, ""},
        {200, R"({"version":"1.5.0","url":"javascript:void 0"})", Kind::failed, ""},
        {200, R"({"version":"1.5.0","url":"file:///etc/passwd"})", Kind::failed, ""},
        {200, R"({"version":"1.5.0","url":"https://"})", Kind::failed, ""},
        {200,
         R"({"version":"1.5.0","pad":")" + std::string(FeedUpdateChecker::maxFeedBytes, 'x') +
             R"(","url":")" + page + R"("})",
         Kind::failed, ""},
    };
    for (const auto& c : cases) {
        // A fresh server for each case keeps its journal to this case's requests only.
        LoopbackServer server([&](Exchange& exchange) {
            exchange.respond(c.status, {{"Content-Type", "application/json"}}, c.body);
        });
        FeedUpdateChecker checker(
            std::make_shared<CurlHttpTransport>(TlsTrust::onlyAuthorityIn(LoopbackServer::caFile())),
            {.feedUrl = server.url("/tellwick/feed.json"), .currentVersion = "1.4.2"});
        // The stop token is default-constructed, so no stop is ever requested.
        const auto result = checker.check({});
        EXPECT_EQ(result.kind, c.kind) << c.status << " " << c.body.substr(0, 80) << " -> " << result.reason;
        EXPECT_EQ(result.version, c.version);
        // The URL is filled in only for an available update and is empty in every other kind.
        EXPECT_EQ(result.url, c.kind == Kind::available ? page : "");

        const auto journal = server.journal();
        // Exactly one request, even after a 404 or 500: the checker does not retry.
        ASSERT_EQ(journal.requests.size(), 1u);
        EXPECT_EQ(journal.requests[0].method, "GET");
        EXPECT_EQ(journal.requests[0].target, "/tellwick/feed.json");
    }
}

TEST(UpdateCheckTest, AnUntrustedServerOrNoServerIsAFailure) {
    // This server's certificate is not from the authority the transport trusts, so the check fails
    // even though the body announces 9.0.0.
    LoopbackServer untrusted(
        [](Exchange& exchange) {
            exchange.respond(200, {}, R"({"version":"9.0.0","url":"https://tellwick.example/"})");
        },
        testing::Security::untrustedTls);
    const auto transport =
        std::make_shared<CurlHttpTransport>(TlsTrust::onlyAuthorityIn(LoopbackServer::caFile()));
    EXPECT_EQ(
        FeedUpdateChecker(transport, {.feedUrl = untrusted.url("/feed.json"), .currentVersion = "1.0.0"})
            .check({})
            .kind,
        Kind::failed);

    // The URL outlives its server, which is destroyed at the end of the block, so the check below
    // finds no server there.
    std::string closedUrl;
    {
        LoopbackServer gone;
        closedUrl = gone.url("/feed.json");
    }
    const auto result =
        FeedUpdateChecker(transport, {.feedUrl = closedUrl, .currentVersion = "1.0.0"}).check({});
    EXPECT_EQ(result.kind, Kind::failed);
    // A failure must still say why.
    EXPECT_FALSE(result.reason.empty());
}

// The compiled-in version must itself parse, or the feed comparison could never work.
TEST(UpdateCheckTest, WithoutAFeedAtBuildTimeThereIsNoChecker) {
    EXPECT_TRUE(VersionNumber::parse(tellwickVersion()));
    EXPECT_EQ(makeBuildUpdateChecker(), nullptr) << "this build was configured with an update feed";
    // Built here, from a git checkout: "Check for Updates…" names this folder to pull.
    EXPECT_EQ(std::string(tellwickCheckoutFolder()), TELLWICK_TEST_SOURCE_DIR);
}

}  // namespace
}  // namespace tellwick
