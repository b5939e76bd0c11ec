#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/AuthSession.h"

namespace tellwick {
namespace {

TEST(AuthSessionTest, StoredFormHasTheFourMembersAndCountsFrom2001) {
    const AuthSession session{"at", "rt", 60, "user@example.com"};
    const auto stored = nlohmann::json::parse(encodeSession(session));
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored.at("accessToken"), "at");
    EXPECT_EQ(stored.at("refreshToken"), "rt");
    EXPECT_EQ(stored.at("expiresAt").get<double>(), 60.0);
    EXPECT_EQ(stored.at("email"), "user@example.com");
    EXPECT_EQ(secondsSinceReferenceDate(978307260.0), 60.0);  // 2001-01-01 00:01:00 UTC
}

TEST(AuthSessionTest, RoundTripKeepsEveryBitOfTheExpiry) {
    for (const double expiresAt : {60.0, 787654321.123456789, -12.5, 1e-9, 0.1 + 0.2}) {
        const AuthSession session{"a\"t/é", "r\\t\n", expiresAt, "ü@example.com"};
        EXPECT_EQ(decodeSession(encodeSession(session)), session) << expiresAt;
    }
}

TEST(AuthSessionTest, ReadsMembersInAnyOrderWithExtrasAndIntegerOrFloatExpiry) {
    EXPECT_EQ(
        decodeSession(R"({"email":"e","extra":[1],"expiresAt":60,"refreshToken":"r","accessToken":"a"})"),
        (AuthSession{"a", "r", 60, "e"}));
    EXPECT_EQ(
        decodeSession(R"({"accessToken":"a","refreshToken":"r","expiresAt":60.25,"email":"e"})").expiresAt,
        60.25);
}

TEST(AuthSessionTest, UnreadableItemsFailWithoutQuotingThem) {
    const char* items[] = {
        "not json secret-token-1",
        R"(["secret-token-1"])",
        R"({"accessToken":"secret-token-1","refreshToken":"r","expiresAt":60})",
        R"({"accessToken":"secret-token-1","refreshToken":"r","expiresAt":"60","email":"e"})",
        R"({"accessToken":"secret-token-1","refreshToken":7,"expiresAt":60,"email":"e"})",
        R"({"accessToken":"secret-token-1","refreshToken":"r","expiresAt":60,"email":null})",
        "{\"accessToken\":\"secret-token-1\xff",
    };
    for (const char* item : items) {
        try {
            decodeSession(item);
            ADD_FAILURE() << "decoded: " << item;
        } catch (const SessionDecodeError& e) {
            EXPECT_EQ(std::string(e.what()).find("secret-token-1"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("stored session unreadable: ", 0), 0u) << e.what();
        }
    }
}

TEST(AuthSessionTest, TextsThatAreNotUtf8FailToEncodeWithoutQuotingThem) {
    try {
        encodeSession(AuthSession{"secret\xff", "r", 1, "e"});
        ADD_FAILURE() << "encoded";
    } catch (const SessionEncodeError& e) {
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
    }
}

}  // namespace
}  // namespace tellwick
