// The stand-in service answered by the application's real clients over loopback TLS.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "auth/linux/CurlSupabaseAuthAPI.h"
#include "cleanup/linux/CurlCleanupClient.h"
#include "net/linux/CurlHttpTransport.h"
#include "recognition/ProxyWebSocketASR.h"
#include "recognition/linux/BeastWebSocketConnector.h"
#include "stand-in-service/StandInService.h"
#include "support/CleanupStreamReader.h"
#include "support/FakeAccessTokenProvider.h"
#include "support/TWXErrorPrinter.h"
#include "support/TempFolder.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using standin::StandInService;
using Code = TWXError::Code;

// Reads the whole file as one string; a file that cannot be opened yields an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The journal holds one JSON object per line; an empty event keeps every line, and a line that is
// not JSON makes json::parse throw.
std::vector<json> journalLines(const std::filesystem::path& path, const std::string& event = "") {
    std::vector<json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        auto parsed = json::parse(line);
        if (event.empty() || parsed["event"] == event) lines.push_back(std::move(parsed));
    }
    return lines;
}

// 16-bit little-endian samples of one value.
std::string pcm(std::size_t samples, std::int16_t value) {
    // Two bytes per sample, low byte first: -16384 is 0xC000 and gives 0x00 then 0xC0, so 8000
    // samples make 16000 bytes.
    std::string bytes;
    for (std::size_t i = 0; i < samples; ++i) {
        bytes.push_back(static_cast<char>(value & 0xff));
        bytes.push_back(static_cast<char>((value >> 8) & 0xff));
    }
    return bytes;
}

// Collects a recognition session's events until its terminal one.
class Events {
  public:
    // Partial and Final events are only stored; any other kind counts as terminal and wakes the
    // waiter.
    void operator()(ASREvent event) {
        std::lock_guard lock(mutex_);
        const bool terminal = !std::holds_alternative<ASREvent::Partial>(event.value) &&
                              !std::holds_alternative<ASREvent::Final>(event.value);
        events_.push_back(std::move(event));
        if (terminal) changed_.notify_all();
    }
    // Waits at most 10 s for the last stored event to be something other than a Final, then hands
    // over every event and empties the list; after a timeout it returns whatever has arrived.
    std::vector<ASREvent> untilTerminal() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] {
            return !events_.empty() && !std::holds_alternative<ASREvent::Final>(events_.back().value);
        });
        return std::exchange(events_, {});
    }

  private:
    // Guards events_ between the recognizer's callback and untilTerminal.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ASREvent> events_;
};

// Starts a StandInService in a temporary folder and talks to it only through the app's real HTTPS
// and WebSocket clients, reading back the code file, the JSON journal and the lines the service
// printed.
class StandInServiceTest : public ::testing::Test {
  protected:
    StandInServiceTest() {
        // Clients built by transport() and dictate() trust only this authority, so they reach
        // nothing but the service.
        std::ofstream(folder / "ca.pem") << StandInService::authorityPem();
        // An empty script object leaves the service to its own behaviour.
        std::ofstream(scriptPath) << "{}";
    }

    // Port 0 comes first in the options, and clients use hostPort() to reach the service; lines it
    // prints are appended to said under the fixture's mutex.
    std::unique_ptr<StandInService> start() {
        return std::make_unique<StandInService>(StandInService::Options{
            0, folder / "code", journalPath, scriptPath, [this](const std::string& line) {
                std::lock_guard lock(mutex);
                said.push_back(line);
            }});
    }
    // Overwrites the script file; the next session the service serves follows the new contents.
    void script(const json& value) { std::ofstream(scriptPath) << value.dump(); }

    std::shared_ptr<HttpTransport> transport() {
        return std::make_shared<CurlHttpTransport>(TlsTrust::onlyAuthorityIn((folder / "ca.pem").string()));
    }
    // The fixed clock of 1.8e9 makes the session expiry checked in the tests predictable.
    CurlSupabaseAuthAPI authAPI(StandInService& service) {
        return CurlSupabaseAuthAPI(transport(), [] { return 1.8e9; },
                                   {.baseURL = "https://" + service.hostPort(),
                                    .apiKey = "sb_publishable_standin_key",
                                    .timeout = 5s});
    }
    // Sends a code, reads it back from the code file after skipping leading whitespace, and signs
    // in with it.
    AuthSession signIn(StandInService& service, const std::string& email) {
        auto api = authAPI(service);
        api.sendOTP(email);
        std::string code;
        std::getline(std::ifstream(folder / "code") >> std::ws, code);
        return api.verifyOTP(email, code);
    }
    // The first voiced chunks are each followed by a voiced mark; extra marks come after all the
    // audio, e.g. no chunks and voiced 2 sends two marks and then finishes.
    std::vector<ASREvent> dictate(StandInService& service, const std::string& token,
                                  const std::vector<std::string>& chunks, std::size_t voiced) {
        testing::FakeAccessTokenProvider tokens(token);
        BeastWebSocketConnector::Options options;
        options.trust = TlsTrust::onlyAuthorityIn((folder / "ca.pem").string());
        Events events;
        ProxyWebSocketASR asr("wss://" + service.hostPort() + "/v1/asr/stream", tokens,
                              std::make_shared<BeastWebSocketConnector>(options),
                              {[&](ASREvent event) { events(std::move(event)); }});
        asr.start({"zh", "en"}, {"John", "Tellwick"});
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            asr.sendAudio(chunks[i]);
            if (i < voiced) asr.sendVoiced();
        }
        for (std::size_t i = chunks.size(); i < voiced; ++i) asr.sendVoiced();
        asr.finishAudio();
        // The callback captures events by reference, which stays valid because asr is destroyed
        // before events when this returns.
        return events.untilTerminal();
    }
    // The 700 ms argument is the timeout that ends the silent noToken case.
    std::vector<CleanupEvent> cleanUp(StandInService& service, const std::string& token,
                                      const std::string& transcript) {
        testing::FakeAccessTokenProvider tokens(token);
        CurlCleanupClient client("https://" + service.hostPort() + "/v1/cleanup", tokens, transport(), 700ms);
        CleanupRequestBody body;
        body.transcript = transcript;
        body.tone = "neutral";
        body.language = "en";
        body.dictionary = {"John"};
        body.scriptPreference = "simplified";
        auto stream = testing::readStream(client, body);
        std::vector<CleanupEvent> events;
        while (auto event = stream.next()) events.push_back(*event);
        return events;
    }

    // The folder holds ca.pem, the code file, the journal and the script, all removed with it.
    testing::TempFolder folder;
    std::filesystem::path journalPath = folder / "journal.jsonl";
    std::filesystem::path scriptPath = folder / "script.json";
    std::mutex mutex;
    // Guarded by mutex, because the service's print callback fills it.
    std::vector<std::string> said;
};

TEST_F(StandInServiceTest, SignInHandsOutACodeOnceAndRefreshesRotatingTokens) {
    auto service = start();
    auto api = authAPI(*service);

    // The code is printed for the address as typed, while the sign-in below uses it in lower case.
    api.sendOTP("Ann+Test@example.com");
    std::string code;
    std::getline(std::ifstream(folder / "code") >> std::ws, code);
    ASSERT_EQ(code.size(), 6u);
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.back(), "Sign-in code for Ann+Test@example.com: " + code);
    }
    // Guaranteed to differ from the real code, whatever six digits it is.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    try {
        api.verifyOTP("ann+test@example.com", wrong);
        FAIL() << "a wrong code signed in";
    } catch (const TWXError& error) {
        EXPECT_EQ(error.code, Code::signInFailed);
    }
    const auto session = api.verifyOTP("ann+test@example.com", code);
    EXPECT_EQ(session.email, "ann+test@example.com");
    EXPECT_FALSE(session.accessToken.empty());
    // Expiry is the fixed clock converted to reference-date seconds, plus an hour.
    EXPECT_NEAR(session.expiresAt, secondsSinceReferenceDate(1.8e9) + 3600, 1);
    EXPECT_THROW(api.verifyOTP("ann+test@example.com", code), TWXError) << "a code signs in once";

    // Refresh rotates: it yields a new access token, and the refresh token it consumed is refused
    // afterwards.
    const auto renewed = api.refresh(session.refreshToken);
    EXPECT_NE(renewed.accessToken, session.accessToken);
    EXPECT_EQ(renewed.email, "ann+test@example.com");
    try {
        api.refresh(session.refreshToken);
        FAIL() << "a used refresh token was accepted";
    } catch (const TWXError& error) {
        EXPECT_EQ(error.code, Code::sessionExpired);
    }
    api.logout(renewed.accessToken);
    EXPECT_THROW(api.refresh(renewed.refreshToken), TWXError) << "logout ends the session";

    // Neither the tokens nor the API key may appear anywhere in the journal text.
    const auto journal = readFile(journalPath);
    for (const auto& secret : {session.accessToken, session.refreshToken, renewed.accessToken,
                               renewed.refreshToken, std::string("sb_publishable_standin_key")}) {
        EXPECT_EQ(journal.find(secret), std::string::npos) << "a secret reached the journal";
    }
    // Three verify lines: the wrong code, the right one, and the reused one.
    const auto verifies = journalLines(journalPath, "verify");
    ASSERT_EQ(verifies.size(), 3u);
    EXPECT_EQ(verifies[0]["accepted"], false);
    EXPECT_EQ(verifies[1]["accepted"], true);
    // The journal names tokens by issue order, so logging out with the refreshed token is recorded
    // as the second issue.
    EXPECT_EQ(verifies[1]["issued"], "issued-1");
    const auto logouts = journalLines(journalPath, "logout");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0]["token"], "issued-2");
}

TEST_F(StandInServiceTest, RecognitionReadsTheWholeStreamAndAnswersWhatItReceived) {
    auto service = start();
    const auto session = signIn(*service, "ann@example.com");
    struct Row {
        std::vector<std::string> chunks;
        std::size_t voiced;
        std::string sentence;
    };
    // At 16000 samples a second, four 8000-sample chunks make 2.0 s and 4800 samples make 0.3 s;
    // the empty row has no audio at all.
    const Row rows[] = {
        {{pcm(8000, 0), pcm(8000, 16384), pcm(8000, -16384), pcm(8000, 0)},
         2,
         "The stand-in service received 2.0 seconds of audio and 2 voiced frames."},
        {{pcm(4800, 100)}, 0, "The stand-in service received 0.3 seconds of audio and 0 voiced frames."},
        {{}, 0, "The stand-in service received 0.0 seconds of audio and 0 voiced frames."},
    };
    // The journal numbers sessions from 1 in the order they open, which this counter follows.
    std::size_t sessionNumber = 0;
    for (const auto& row : rows) {
        ++sessionNumber;
        const auto events = dictate(*service, session.accessToken, row.chunks, row.voiced);
        // A plain session yields exactly one Final sentence and then Done.
        ASSERT_EQ(events.size(), 2u) << row.sentence;
        const auto* final = std::get_if<ASREvent::Final>(&events[0].value);
        ASSERT_NE(final, nullptr);
        EXPECT_EQ(final->text, row.sentence);
        EXPECT_EQ(final->language, "en");
        EXPECT_TRUE(std::holds_alternative<ASREvent::Done>(events[1].value));

        const auto starts = journalLines(journalPath, "asr.start");
        ASSERT_EQ(starts.size(), sessionNumber);
        EXPECT_EQ(starts.back()["languageHints"], json({"zh", "en"}));
        EXPECT_EQ(starts.back()["dictionary"], json({"John", "Tellwick"}));
        std::vector<json> audio;
        for (const auto& line : journalLines(journalPath, "asr.audio"))
            if (line["session"] == sessionNumber) audio.push_back(line);
        ASSERT_EQ(audio.size(), row.chunks.size());
        for (std::size_t i = 0; i < audio.size(); ++i) {
            EXPECT_EQ(audio[i]["bytes"], row.chunks[i].size());
            // The first sample is rebuilt from the chunk's two leading bytes; each chunk holds one
            // value, so its RMS is |value| / 32768, e.g. 16384 gives 0.5. The empty row never gets
            // here, as it has no chunks.
            const auto first = static_cast<std::int16_t>(static_cast<unsigned char>(row.chunks[i][0]) |
                                                         static_cast<unsigned char>(row.chunks[i][1]) << 8);
            EXPECT_NEAR(audio[i]["rms"].get<double>(), std::abs(first) / 32768.0, 1e-4);
        }
        const auto ends = journalLines(journalPath, "asr.end");
        ASSERT_EQ(ends.size(), sessionNumber);
        EXPECT_EQ(ends.back()["voicedFrames"], row.voiced);
        // Every session opens with the same access token, the first the service issued.
        EXPECT_EQ(journalLines(journalPath, "asr.open").back()["token"], "issued-1");
    }
}

TEST_F(StandInServiceTest, ScriptedRecognitionPlaysFinalsThenErrorsAndRereadsTheFile) {
    auto service = start();
    const auto session = signIn(*service, "ann@example.com");
    // The first entry plays two finals; the second, with its error after start, answers every
    // later session, as the loop below checks.
    script({{"recognition",
             {{{"finals", {"call jon", {{"text", " tomorrow"}, {"language", "en"}}}}},
              {{"error", {{"code", "unauthorized"}, {"message", "Session expired"}, {"after", "start"}}}}}}});

    auto events = dictate(*service, session.accessToken, {pcm(320, 5)}, 1);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<ASREvent::Final>(events[0].value).text, "call jon");
    EXPECT_EQ(std::get<ASREvent::Final>(events[1].value).text, " tomorrow");
    EXPECT_TRUE(std::holds_alternative<ASREvent::Done>(events[2].value));

    for (int repeat = 0; repeat < 2; ++repeat) {  // the last entry repeats
        events = dictate(*service, session.accessToken, {pcm(320, 5)}, 0);
        ASSERT_EQ(events.size(), 1u);
        const auto* error = std::get_if<ASREvent::Error>(&events[0].value);
        ASSERT_NE(error, nullptr);
        // The script's unauthorized error reaches the client as sessionExpired.
        EXPECT_EQ(error->error.code, Code::sessionExpired);
    }

    // The rewritten file takes effect for the very next session, even one with no audio.
    script({{"recognition", {{"finals", {"again"}}}}});
    events = dictate(*service, session.accessToken, {}, 0);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(std::get<ASREvent::Final>(events[0].value).text, "again");
}

TEST_F(StandInServiceTest, CleanupStreamsTheTranscriptOrTheScriptedAnswer) {
    auto service = start();
    const auto session = signIn(*service, "ann@example.com");
    using Event = CleanupEvent;
    // Build the expected token and done events for each row.
    const auto token = [](std::string text) { return Event{Event::Token{std::move(text)}}; };
    const auto done = [](std::string text) { return Event{Event::Done{std::move(text)}}; };
    struct Row {
        json plan;  // null: the service's own behaviour
        std::string transcript;
        std::vector<Event> expected;        // when the stream succeeds
        std::optional<Code> expectedError;  // otherwise: the only event
    };
    // On its own, the service trims the ends, capitalises an ASCII first letter, keeps inner
    // double spaces and streams each word with its trailing spaces; "émile" comes back unchanged.
    const std::vector<Row> rows = {
        {nullptr,
         "  call jon  tomorrow ",
         {token("Call "), token("jon  "), token("tomorrow"), done("Call jon  tomorrow")},
         {}},
        {nullptr, "émile", {token("émile"), done("émile")}, {}},
        {{{"tokens", {"Call ", "John ", "tomorrow."}}, {"tokenDelayMs", 0}},
         "call jon tomorrow",
         {token("Call "), token("John "), token("tomorrow."), done("Call John tomorrow.")},
         {}},
        {{{"failure", "quotaExceeded"}}, "x", {}, Code::quotaExceeded},
        {{{"failure", "unauthorized"}}, "x", {}, Code::sessionExpired},
        // Silence until the client's idle timeout gives up.
        {{{"failure", "noToken"}}, "x", {}, Code::networkUnreachable},
    };
    for (const auto& row : rows) {
        // A null plan writes an empty script, so the rows do not inherit the previous one's plan.
        script(row.plan.is_null() ? json::object() : json{{"cleanup", row.plan}});
        const auto events = cleanUp(*service, session.accessToken, row.transcript);
        if (row.expectedError) {
            ASSERT_EQ(events.size(), 1u) << row.plan.dump();
            const auto* error = std::get_if<Event::Error>(&events[0].value);
            ASSERT_NE(error, nullptr) << row.plan.dump();
            EXPECT_EQ(error->error.code, *row.expectedError) << row.plan.dump();
        } else {
            EXPECT_EQ(events, row.expected) << row.plan.dump();
        }
    }

    // Every row makes one request, failed rows included.
    const auto requests = journalLines(journalPath, "cleanup.request");
    ASSERT_EQ(requests.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(requests[i]["token"], "issued-1");
        // The authorization header is journalled with the token's issue label in angle brackets,
        // never its value.
        EXPECT_EQ(requests[i]["headers"]["authorization"], "Bearer <issued-1>");
        EXPECT_EQ(requests[i]["headers"]["accept"], "text/event-stream");
        EXPECT_EQ(requests[i]["body"]["transcript"], rows[i].transcript);
        EXPECT_EQ(requests[i]["body"]["dictionary"], json({"John"}));
        // The raw body is checked by prefix: rfind from position 0 returns 0 only when the text
        // starts with the dictionary key.
        EXPECT_EQ(requests[i]["bodyText"].get<std::string>().rfind("{\"dictionary\":", 0), 0u);
    }
    EXPECT_EQ(readFile(journalPath).find(session.accessToken), std::string::npos);
}

// Without a token, recognition and cleanup both fail with sessionExpired.
TEST_F(StandInServiceTest, RequestsWithoutATokenAreRefusedAndUnknownTokensMarked) {
    auto service = start();
    auto events = dictate(*service, "", {pcm(100, 1)}, 0);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_NE(std::get_if<ASREvent::Error>(&events[0].value), nullptr);
    EXPECT_EQ(std::get<ASREvent::Error>(events[0].value).error.code, Code::sessionExpired);

    const auto cleaned = cleanUp(*service, "", "call jon");
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(std::get<CleanupEvent::Error>(cleaned[0].value).error.code, Code::sessionExpired);

    // A service started again does not know the tokens of the one before, and still serves them.
    events = dictate(*service, "standin-access-from-an-earlier-run", {pcm(100, 1)}, 0);
    // A token the service never issued still gets a Final and Done, and the journal marks its
    // session unknown.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(journalLines(journalPath, "asr.open").back()["token"], "unknown");
}

// Each text breaks one rule of the script format: wrong types, an unknown value or key, required
// fields missing, or an error mixed with finals or tokens mixed with a failure.
TEST(StandInScriptTest, RefusesMalformedScripts) {
    const std::string broken[] = {
        "[]",
        R"({"recognition": 3})",
        R"({"recognition": {"finals": "call jon"}})",
        R"({"recognition": {"finals": ["a"], "error": {"code": "x", "message": "y"}}})",
        R"({"recognition": {"error": {"code": "x"}}})",
        R"({"recognition": {"error": {"code": "x", "message": "y", "after": "middle"}}})",
        R"({"cleanup": {"failure": "sometimes"}})",
        R"({"cleanup": {"tokens": ["a", 1]}})",
        R"({"cleanup": {"tokens": ["a"], "failure": "noToken"}})",
        R"({"cleanup": {"tokenDelayMs": -1}})",
        R"({"signInCode": ""})",
        R"({"unknown": 1})",
    };
    for (const auto& text : broken)
        EXPECT_THROW(standin::StandInScript::parse(text), std::runtime_error) << text;
    // Recognition given as a single object parses to one entry, while cleanup as an array keeps
    // both plans; the empty plan sets neither failure nor tokens.
    const auto script = standin::StandInScript::parse(
        R"({"signInCode": "123456", "recognition": {"finals": ["a"]}, "cleanup": [{"failure": "noToken"}, {}]})");
    EXPECT_EQ(script.signInCode, "123456");
    ASSERT_EQ(script.recognition.size(), 1u);
    ASSERT_EQ(script.cleanup.size(), 2u);
    EXPECT_EQ(script.cleanup[0].failure, standin::CleanupPlan::Failure::noToken);
    EXPECT_FALSE(script.cleanup[1].failure || script.cleanup[1].tokens);
}

}  // namespace
}  // namespace tellwick
