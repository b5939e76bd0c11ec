#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "recognition/ASRClientFrame.h"
#include "recognition/ASRServerFrame.h"
#include "recognition/ProxyWebSocketASR.h"

namespace tellwick {
namespace {

using json = nlohmann::json;
using Code = TWXError::Code;

TEST(ASRClientFrameTest, EncodesEachFrameWithBothArraysAlwaysPresentAndInOrder) {
    struct Case {
        ASRClientFrame frame;
        json expected;
    } cases[] = {
        {ASRClientFrame::start({}, {}),
         {{"type", "start"}, {"languageHints", json::array()}, {"dictionary", json::array()}}},
        {ASRClientFrame::start({"zh", "en", "zh"}, {"Tellwick", "Tellwick", "Ångström"}),
         {{"type", "start"},
          {"languageHints", {"zh", "en", "zh"}},
          {"dictionary", {"Tellwick", "Tellwick", "Ångström"}}}},
        {ASRClientFrame::voiced(), {{"type", "voiced"}}},
        {ASRClientFrame::end(), {{"type", "end"}}},
    };
    for (const auto& c : cases) {
        const auto text = c.frame.jsonText();
        EXPECT_EQ(json::parse(text), c.expected) << text;
        EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << "compact: " << text;
    }
}

TEST(ASRClientFrameTest, TextThatIsNotUtf8FailsWithTheEncodingError) {
    try {
        (void)ASRClientFrame::start({"en"}, {"bad \xFF term"}).jsonText();
        FAIL() << "expected a TWXError";
    } catch (const TWXError& error) {
        EXPECT_EQ(error, TWXError(Code::unexpected, "Encoding error.", "ASRClientFrame: JSON not UTF-8"));
    }
}

TEST(ASRClientFrameTest, EqualityComparesCaseAndArraysInOrder) {
    EXPECT_EQ(ASRClientFrame::start({"a", "b"}, {}), ASRClientFrame::start({"a", "b"}, {}));
    EXPECT_NE(ASRClientFrame::start({"a", "b"}, {}), ASRClientFrame::start({"b", "a"}, {}));
    EXPECT_NE(ASRClientFrame::voiced(), ASRClientFrame::end());
}

TEST(ASRServerFrameTest, DecodesOrFailsByTheRules) {
    using F = ASRServerFrame;
    using Failure = ASRServerFrame::DecodeFailure;
    struct Case {
        const char* text;
        std::variant<ASRServerFrame, Failure> expected;
    } cases[] = {
        {R"({"type":"partial","text":"he","language":"en"})", F{F::Partial{"he", "en"}}},
        {R"({"type":"partial","text":"he"})", F{F::Partial{"he", std::nullopt}}},
        {R"({"type":"partial","text":"he","language":null})", F{F::Partial{"he", std::nullopt}}},
        {R"({"language":"de","text":"hallo","type":"final","extra":[1,2]})", F{F::Final{"hallo", "de"}}},
        {R"({"type":"final","text":""})", F{F::Final{"", std::nullopt}}},
        {R"({"type":"error","code":"boom","message":""})", F{F::Error{"boom", ""}}},
        {R"({"type":"done","text":"ignored","language":5})", F{F::Done{}}},
        {R"({"type":"partial","text":"he","language":5})", Failure{"Key \"language\" is not a string"}},
        {R"({"type":"final"})", Failure{"Missing key \"text\""}},
        {R"({"type":"final","text":null})", Failure{"Missing key \"text\""}},
        {R"({"type":"final","text":7})", Failure{"Key \"text\" is not a string"}},
        {R"({"type":"error","code":"boom"})", Failure{"Missing key \"message\""}},
        {R"({"type":"DONE"})", Failure{"Unknown ASR frame type: DONE"}},
        {R"({"type":"Done"})", Failure{"Unknown ASR frame type: Done"}},
        {R"({"type":""})", Failure{"Unknown ASR frame type: "}},
        {R"({"type":5})", Failure{"Key \"type\" is not a string"}},
        {R"({"text":"no type"})", Failure{"Missing key \"type\""}},
        {R"(["type","done"])", Failure{"Not a JSON object"}},
        {"not json", Failure{"Not a JSON text"}},
        {"{\"type\":\"final\",\"text\":\"\xFF\"}", Failure{"Not a JSON text"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ASRServerFrame::decode(c.text), c.expected) << c.text;
    }
}

TEST(ASRErrorMappingTest, ServerErrorCodesMapExactlyAndKeepTheMessage) {
    struct Case {
        const char* code;
        Code expected;
    } cases[] = {
        {"upstream_timeout", Code::asrTimeout}, {"concurrency_limit", Code::asrConcurrencyLimit},
        {"unauthorized", Code::sessionExpired}, {"quota_exceeded", Code::unexpected},
        {"Unauthorized", Code::unexpected},     {"", Code::unexpected},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProxyWebSocketASR::errorForServerFrame(c.code, "Server says no."),
                  TWXError(c.expected, "Server says no.", std::string("ASR server: code=") + c.code))
            << c.code;
    }
    EXPECT_EQ(ProxyWebSocketASR::errorForServerFrame("boom", "").userMessage, "");
}

TEST(ASRErrorMappingTest, TransportAndTokenFailures) {
    EXPECT_EQ(
        ProxyWebSocketASR::errorForTransport(WebSocketFailure{"system", 104, "Connection reset by peer"}),
        TWXError(Code::networkUnreachable, "Couldn't reach the dictation service.",
                 "WS transport error: system 104 \u2014 Connection reset by peer"));

    const TWXError signedOut(Code::notAuthenticated, "Sign in to dictate", "token: nobody signed in");
    EXPECT_EQ(ProxyWebSocketASR::errorForTokenFailure(std::make_exception_ptr(signedOut)), signedOut);
    EXPECT_EQ(ProxyWebSocketASR::errorForTokenFailure(
                  std::make_exception_ptr(std::runtime_error("keyring locked"))),
              TWXError(Code::sessionExpired, "Your session expired \u2014 sign in again.",
                       "ASR: token provider error: keyring locked"));
}

}  // namespace
}  // namespace tellwick
