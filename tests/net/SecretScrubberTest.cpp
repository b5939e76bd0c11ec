#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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
        {"JSON Web Token cut in its payload", "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx", {}, "jwt [redacted]"},
        {"a JSON Web Token's header alone is no token",
         "eyJhbGciOiJIUzI1NiJ9. next",
         {},
         "eyJhbGciOiJIUzI1NiJ9. next"},
        {"a piece of a known token in the middle",
         "saw 0123456789abcdefXYZ",
         {"XXXXXXXXXX456789abcdefYYYYYYY"},
         "saw 0123[redacted]XYZ"},
        {"7 bytes of a known token are no piece that matters",
         "abcdefg is a word",
         {"abcdefgh12345678"},
         "abcdefg is a word"},
        {"a short known secret goes only whole", "12345 or 123456", {"123456"}, "12345 or [redacted]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecretScrubber::scrubbed(c.message, c.known), c.expected);
    }
}

// Tokens of every shape as a server may echo them in a reason or a message: spelled its own way,
// and cut short where a close frame's 123-byte reason ends. No piece of 8 bytes of the token may be
// left, in any of the spellings.
TEST(SecretScrubberTest, NoPieceOfAKnownTokenIsLeftHoweverItWasCutOrSpelled) {
    const auto opaque = [] {
        constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::string token;
        std::uint32_t state = 7;
        while (token.size() < 198) {
            state = state * 1103515245u + 12345u;
            token.push_back(alphabet[(state >> 16) % alphabet.size()]);
        }
        return token;
    }();
    struct Shape {
        const char* name;
        std::string token;
    };
    const Shape shapes[] = {
        {"opaque, 198 bytes", opaque},
        {"JSON Web Token",
         "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
         "eyJzdWIiOiI4ZjE0YzM2Ni1hYjJkLTRkZTItOWNmMS0xYTZiZTI1ZGQzYzEiLCJl"
         "bWFpbCI6InVzZXJAZXhhbXBsZS5jb20iLCJleHAiOjE3OTk5OTk5OTl9.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_"
         "adQssw5c"},
        {"holding \"%\"", "s%41ess%2Fion%%zz-" + opaque.substr(0, 60) + "%25done%" + opaque.substr(60, 60)},
        {"holding quotes, backslashes and slashes",
         R"(pw"quo\te/sl+ash\)" + opaque.substr(0, 70) + R"(\"/)" + opaque.substr(70, 60)},
    };

    const auto percentEncoded = [](std::string_view text) {
        std::string out;
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
                out.push_back(c);
            } else {
                char escape[4];
                std::snprintf(escape, sizeof escape, "%%%02X", u);
                out += escape;
            }
        }
        return out;
    };
    const auto jsonEscaped = [](std::string_view text) {
        std::string out;
        for (const char c : text) {
            if (c == '"' || c == '\\' || c == '/') out.push_back('\\');
            out.push_back(c);
        }
        return out;
    };
    const auto unicodeEscaped = [](std::string_view text) {
        std::string out;
        for (const char c : text) {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                out.push_back(c);
            } else {
                char escape[7];
                std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(c));
                out += escape;
            }
        }
        return out;
    };
    struct Spelling {
        const char* name;
        std::function<std::string(std::string_view)> spell;
    };
    const std::vector<Spelling> spellings = {
        {"as it is", [](std::string_view text) { return std::string(text); }},
        {"percent-encoded", percentEncoded},
        {"escaped in a JSON string", jsonEscaped},
        {"\\u-escaped in a JSON string", unicodeEscaped},
        {"escaped in a JSON string quoted in another",
         [&](std::string_view text) { return jsonEscaped(jsonEscaped(text)); }},
        {"escaped in a JSON string in a URL",
         [&](std::string_view text) { return percentEncoded(jsonEscaped(text)); }},
        {"percent-encoded in a JSON string",
         [&](std::string_view text) { return jsonEscaped(percentEncoded(text)); }},
    };

    // Where the piece of the token that starts at `at` is found in `text`, in any spelling.
    const auto leakedPiece = [&](const std::string& text, const std::string& token) -> std::string {
        for (std::size_t at = 0; at + 8 <= token.size(); ++at) {
            for (const auto& spelling : spellings) {
                const std::string piece = spelling.spell(std::string_view(token).substr(at, 8));
                if (text.find(piece) != std::string::npos) return piece;
            }
        }
        return {};
    };

    for (const auto& shape : shapes) {
        for (const auto& spelling : spellings) {
            for (const bool cut : {false, true}) {
                std::string reason = "bad token " + spelling.spell(shape.token);
                if (cut) {
                    reason.resize(123);
                } else {
                    reason += " (expired)";
                }
                SCOPED_TRACE(std::string(shape.name) + ", " + spelling.name +
                             (cut ? ", cut at 123 bytes" : ""));
                for (const std::string& shown : {SecretScrubber::scrubbed(reason, {shape.token}),
                                                 SecretScrubber::scrubbedAndQuoted(reason, {shape.token})}) {
                    EXPECT_EQ(leakedPiece(shown, shape.token), "") << shown;
                    EXPECT_NE(shown.find("bad token [redacted]"), std::string::npos) << shown;
                }
            }
        }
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
