#include <gtest/gtest.h>

#include "net/SecretScrubber.h"

namespace tellwick {
namespace {

TEST(SecretScrubberTest, EverySecretIsReplacedAndTheRestOfTheMessageKept) {
    struct Case {
        const char* name;
        std::string message;
        std::initializer_list<std::string_view> known;
        std::string expected;
    };
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
    const Case cases[] = {
        {"plain message", "Token has expired or is invalid", {}, "Token has expired or is invalid"},
        {"error code member kept",
         R"({"code":"quota_exceeded","message":"over quota"})",
         {},
         R"({"code":"quota_exceeded","message":"over quota"})"},
        {"one-time code echoed in a body",
         R"(invalid body {"email":"a@b.c","token":"123456","type":"email"})",
         {},
         R"(invalid body {"email":"a@b.c","token":"[redacted]","type":"email"})"},
        {"known one-time code anywhere", "code 123456 is wrong", {"123456"}, "code [redacted] is wrong"},
        {"bearer credential",
         "bad header Authorization: Bearer abc.DEF-123_x~+/= then more",
         {},
         "bad header Authorization: Bearer [redacted] then more"},
        {"bearer in any case", "authorization: bearer s3cr3t", {}, "authorization: bearer [redacted]"},
        {"token in a URL query",
         "cannot open wss://proxy.example/v1/asr/stream?token=a%2Bb.c&x=1 now",
         {},
         "cannot open wss://proxy.example/v1/asr/stream?token=[redacted]&x=1 now"},
        {"refresh token as a form parameter",
         "grant_type=refresh_token&refresh_token=r-123",
         {},
         "grant_type=refresh_token&refresh_token=[redacted]"},
        {"code as a URL parameter",
         "redirect to /cb?code=XYZ987&state=1",
         {},
         "redirect to /cb?code=[redacted]&state=1"},
        {"access token member, spaced and escaped",
         R"(echo: "{\"access_token\": \"tok\\\"en\"}" end)",
         {},
         R"(echo: "{\"access_token\": \"[redacted]\"}" end)"},
        {"JSON Web Token alone", "jwt " + jwt + " expired", {}, "jwt [redacted] expired"},
        {"known token with no marker",
         "saw opaque-refresh-value twice: opaque-refresh-value",
         {"opaque-refresh-value"},
         "saw [redacted] twice: [redacted]"},
        {"too short to be a secret", "use a b", {"a"}, "use a b"},
        {"a word ending in a name is no parameter", "mytoken=1 and retoken", {}, "mytoken=1 and retoken"},
        {"unfinished member", R"({"password":"abc)", {}, R"({"password":"[redacted])"},
        {"known token percent-encoded, either case",
         "url t=tok%22se%2Fcret%2b and t=tok%22se%2fcret%2B",
         {"tok\"se/cret+"},
         "url t=[redacted] and t=[redacted]"},
        {"known token escaped by a backslash",
         R"(said "tok\"se\\cret\/1")",
         {R"(tok"se\cret/1)"},
         R"(said "[redacted]")"},
        {"a percent sign that spells nothing", "100%25 of tok%2", {"tok%2"}, "100%25 of [redacted]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecretScrubber::scrubbed(c.message, c.known), c.expected);
    }
}

// Escaping first would hide a secret holding a quote or a backslash from the scrubber.
TEST(SecretScrubberTest, AQuotedServerTextIsScrubbedBeforeItIsEscaped) {
    EXPECT_EQ(SecretScrubber::scrubbedAndQuoted(R"(bad tok"en\x here)", {R"(tok"en\x)"}),
              R"("bad [redacted] here")");
    EXPECT_EQ(SecretScrubber::scrubbedAndQuoted("a \"b\"\\\r\n\x7F"), R"("a \"b\"\\\x0D\x0A\x7F")");
    EXPECT_EQ(SecretScrubber::scrubbedAndQuoted(std::string(201, 'a')),
              "\"" + std::string(200, 'a') + "\"...");
}

}  // namespace
}  // namespace tellwick
