/*
 * Tests the cleanup stream protocol layer by layer. LineReader turns raw byte pieces into lines,
 * SSEParser assembles lines into named events, and the payload types decode each event's JSON.
 * handleSSEEvent then turns events into CleanupEvents on a sink, keeping the running token text in
 * a string the caller owns. The helpers parse, dispatch and readLines drive one layer each, the
 * way a live stream would. Table-driven cases pin the exact rules, and a log capture checks that
 * only versions, lengths and byte counts are logged, never dictated text.
 */
#include <gtest/gtest.h>

#include "cleanup/CleanupPayloads.h"
#include "cleanup/LineReader.h"
#include "cleanup/SSEEventHandling.h"
#include "cleanup/SSEParser.h"
#include "foundation/Log.h"
#include "support/TWXErrorPrinter.h"

namespace tellwick {
namespace {

using Code = TWXError::Code;
using Lines = std::vector<std::string>;
using Events = std::vector<SSEEvent>;

// Feeds every line to one parser and keeps each event that consume completes. With flush set, an
// event still pending at the end of the input is added too, as when the stream closes without a
// final blank line. Passing false shows what consume alone yields.
Events parse(const Lines& lines, bool flush = true) {
    SSEParser parser;
    Events events;
    for (const auto& line : lines) {
        if (auto event = parser.consume(line)) events.push_back(*event);
    }
    if (flush) {
        if (auto event = parser.flush()) events.push_back(*event);
    }
    return events;
}

// Each case runs through parse with flush, so the case with no blank lines gets its "done" event
// only from flush. Only one blank after the colon is stripped: "event:  token" gives " token". A
// blank line that arrives while a field is missing discards the partial event. That is why "event:
// token", "", "data: 1", "" yields nothing: the event is cleared, and the data line then has no
// event.
TEST(SSEParserTest, AssemblesEventsByTheLineRules) {
    struct Case {
        const char* name;
        Lines lines;
        Events expected;
    } cases[] = {
        {"blank lines complete",
         {"event: token", "data: 1", "", "event: done", "data: 2", ""},
         {{"token", "1"}, {"done", "2"}}},
        {"next event line or flush completes",
         {"event: token", "data: 1", "event: done", "data: 2"},
         {{"token", "1"}, {"done", "2"}}},
        {"second data line replaces", {"event: token", "data: 1", "data: 2", ""}, {{"token", "2"}}},
        {"data before any event is dropped", {"data: 0", "event: token", "data: 1", ""}, {{"token", "1"}}},
        {"event without data vanishes", {"event: lost", "event: token", "data: 1", ""}, {{"token", "1"}}},
        {"no blank after the colon is ignored",
         {"event: token", "event:done", "data: 1", ""},
         {{"token", "1"}}},
        {"second blank belongs to the value", {"event:  token", "data:  {}", ""}, {{" token", " {}"}}},
        {"noise is ignored",
         {": keep-alive", "id: 1", "retry: 1000", "event: token", "Data: x", "data: 1", ""},
         {{"token", "1"}}},
        {"blank line without both fields clears", {"event: token", "", "data: 1", ""}, {}},
        {"a byte-order mark opening the stream is skipped",
         {"\xEF\xBB\xBF"
          "event: token",
          "data: 1", "", "event: token", "data: 2", ""},
         {{"token", "1"}, {"token", "2"}}},
        {"a byte-order mark alone on the first line",
         {"\xEF\xBB\xBF", "event: token", "data: 1", ""},
         {{"token", "1"}}},
        {"only one byte-order mark is skipped",
         {"\xEF\xBB\xBF\xEF\xBB\xBF"
          "event: token",
          "data: 1", "", "event: token", "data: 2", ""},
         {{"token", "2"}}},
        {"a byte-order mark after the start belongs to the line",
         {"event: token", "data: 1", "",
          "\xEF\xBB\xBF"
          "event: token",
          "data: 2", ""},
         {{"token", "1"}}},
    };
    // In the two-BOM case only the first mark is removed. The first line therefore no longer
    // starts with "event:", its data line comes before any event and is dropped, and only the
    // second event survives.
    for (const auto& c : cases) EXPECT_EQ(parse(c.lines), c.expected) << c.name;
}

// The event must come back from the consume call for the blank line itself. It must not be held
// back, so flush has nothing left afterwards.
TEST(SSEParserTest, EventsCompleteAtTheirBlankLineNotLater) {
    SSEParser parser;
    EXPECT_FALSE(parser.consume("event: token"));
    EXPECT_FALSE(parser.consume("data: {\"text\":\"Hel\"}"));
    EXPECT_EQ(parser.consume(""), (SSEEvent{"token", "{\"text\":\"Hel\"}"}));
    EXPECT_FALSE(parser.flush());
}

// Each decode returns an empty optional on a wrong value type, a key in the wrong case, text that
// is not JSON or a missing required key. Extra keys are ignored. ProxyHTTPErrorEnvelope accepts
// only a nested "error" object: a flat code and message are rejected, and so is a string in place
// of that object.
TEST(CleanupPayloadsTest, DecodeRequiresStringKeysAndIgnoresExtras) {
    EXPECT_EQ(TokenPayload::decode(R"({"text":"Hel","extra":1})"), TokenPayload{"Hel"});
    EXPECT_FALSE(TokenPayload::decode(R"({"text":5})"));
    EXPECT_FALSE(TokenPayload::decode(R"({"Text":"x"})"));
    EXPECT_FALSE(TokenPayload::decode("not json"));
    EXPECT_EQ(DonePayload::decode(R"({"version":"v1"})"), DonePayload{"v1"});
    EXPECT_EQ(ErrorPayload::decode(R"({"code":"c","message":"m"})"), (ErrorPayload{"c", "m"}));
    EXPECT_FALSE(ErrorPayload::decode(R"({"code":"c"})"));
    EXPECT_EQ(
        ProxyHTTPErrorEnvelope::decode(R"({"error":{"code":"unauthorized","message":"Token expired."}})"),
        (ProxyHTTPErrorEnvelope{{"unauthorized", "Token expired."}}));
    EXPECT_FALSE(ProxyHTTPErrorEnvelope::decode(R"({"code":"unauthorized","message":"flat"})"));
    EXPECT_FALSE(ProxyHTTPErrorEnvelope::decode(R"({"error":"unauthorized"})"));
}

// Records what one stream sends to the sink, whether finish ran, and what handleSSEEvent returned
// for each input event.
struct Dispatched {
    std::vector<CleanupEvent> events;
    bool finished = false;
    std::vector<bool> results;
};

// One accumulated string lives across all the events of a stream, so the token texts add up to the
// text a later done carries. The loop stops at the first true return, which the tests treat as the
// end of the stream, so events after it never reach the handler.
Dispatched dispatch(const Events& input) {
    Dispatched out;
    // The sink has two callbacks, one per event and one for the end. Both check finished, so an
    // event after the end, or a second end, fails the test.
    const CleanupSink sink{[&](CleanupEvent event) {
                               // Nothing may follow the end.
                               EXPECT_FALSE(out.finished);
                               out.events.push_back(std::move(event));
                           },
                           [&] {
                               EXPECT_FALSE(out.finished);
                               out.finished = true;
                           }};
    std::string accumulated;
    for (const auto& event : input) {
        out.results.push_back(handleSSEEvent(event, accumulated, sink));
        if (out.results.back()) break;
    }
    return out;
}

// These helpers build each CleanupEvent alternative so that expected lists stay short.
CleanupEvent token(std::string text) {
    return CleanupEvent{CleanupEvent::Token{std::move(text)}};
}
CleanupEvent done(std::string text) {
    return CleanupEvent{CleanupEvent::Done{std::move(text)}};
}
CleanupEvent error(TWXError error) {
    return CleanupEvent{CleanupEvent::Error{std::move(error)}};
}

// The unreadable error reports the raw payload size in bytes. R"({"text":5})" is 10 bytes, and
// R"({"code":"x"})" is 12. A done event carries the accumulated token text ("Hel" + "lo" gives
// "Hello"), not its own payload, so an unreadable done payload still ends the stream with that
// text. An unknown event is skipped and does not end the stream. A token whose text is not a
// string, or an error without a message, becomes a cleanupFailed error and ends the stream.
TEST(HandleSSEEventTest, YieldsTheEventsAndEndsTheStreamByName) {
    const auto unreadable = [](std::size_t bytes) {
        return TWXError(Code::cleanupFailed, "Cleanup produced an unreadable response. Please try again.",
                        "cleanup: SSE JSON decode failed for raw=(" + std::to_string(bytes) + " bytes)");
    };
    struct Case {
        const char* name;
        Events input;
        std::vector<CleanupEvent> expected;
        bool ends;
    } cases[] = {
        {"tokens then done",
         {{"token", R"({"text":"Hel"})"},
          {"token", R"({"text":"lo","x":1})"},
          {"done", R"({"version":"v"})"}},
         {token("Hel"), token("lo"), done("Hello")},
         true},
        {"done before any token", {{"done", R"({"version":"v"})"}}, {done("")}, true},
        {"unreadable done is tolerated",
         {{"token", R"({"text":"a"})"}, {"done", "not json"}},
         {token("a"), done("a")},
         true},
        {"unknown event is skipped", {{"ping", "{}"}, {"token", R"({"text":"a"})"}}, {token("a")}, false},
        {"token with a number",
         {{"token", R"({"text":"a"})"}, {"token", R"({"text":5})"}},
         {token("a"), error(unreadable(10))},
         true},
        {"error without message", {{"error", R"({"code":"x"})"}}, {error(unreadable(12))}, true},
        {"quota",
         {{"error", R"({"code":"quota_exceeded","message":"Monthly quota used up."})"}},
         {error(
             TWXError(Code::quotaExceeded, "Monthly quota used up.", "cleanup server: code=quota_exceeded"))},
         true},
    };
    // A case ends exactly when finish ran. For "unknown event is skipped" no handler call returned
    // true and finish never ran.
    for (const auto& c : cases) {
        const auto out = dispatch(c.input);
        EXPECT_EQ(out.events, c.expected) << c.name;
        EXPECT_EQ(out.finished, c.ends) << c.name;
    }
}

// Server codes are compared as exact, case-sensitive text. "Quota_exceeded", "concurrency_limit"
// and the empty code all fall back to cleanupFailed. In every case the server's message becomes
// the user message, and the raw code goes into the debug detail.
TEST(HandleSSEEventTest, ServerCodesMapExactlyInOrder) {
    struct Case {
        const char* code;
        Code expected;
    } cases[] = {{"upstream_timeout", Code::cleanupTimeout}, {"quota_exceeded", Code::quotaExceeded},
                 {"unauthorized", Code::sessionExpired},     {"concurrency_limit", Code::cleanupFailed},
                 {"Quota_exceeded", Code::cleanupFailed},    {"", Code::cleanupFailed}};
    for (const auto& c : cases) {
        // Builds an error payload whose code is the case's text and whose message is fixed.
        const std::string data = std::string(R"({"code":")") + c.code + R"(","message":"Said the server."})";
        const auto out = dispatch({{"error", data}});
        ASSERT_EQ(out.events.size(), 1u);
        EXPECT_EQ(out.events[0], error(TWXError(c.expected, "Said the server.",
                                                std::string("cleanup server: code=") + c.code)))
            << c.code;
    }
}

// The length is counted in user-perceived characters. "中文👍🏽" has four code points and many more
// bytes, yet it logs length=3. A done that does not decode logs version=? and the length of the
// empty accumulated text. A bad token payload is logged only by its event name and its 36-byte
// size, so the nested secret text must never show up in the log.
TEST(HandleSSEEventTest, LogsDoneVersionAndLengthInCharactersButNeverPayloadContent) {
    Log::Capture log;
    dispatch({{"token", R"({"text":"中文👍🏽"})"}, {"done", R"({"version":"v7"})"}});
    EXPECT_TRUE(log.hasLine("cleanup", "cleanup done version=v7 length=3"));
    dispatch({{"done", "[]"}});
    EXPECT_TRUE(log.hasLine("cleanup", "cleanup done version=? length=0"));
    dispatch({{"ping", "x"}, {"token", R"({"text":{"secret":"dictated words"}})"}});
    EXPECT_TRUE(log.hasLine("cleanup", "Unknown SSE event: ping"));
    EXPECT_TRUE(log.hasLine("cleanup", "Bad SSE payload: token (36 bytes)"));
    EXPECT_FALSE(log.contains("dictated words"));
}

// The callback returns true to keep reading. finish delivers the last line when the input ends
// without a break.
Lines readLines(const std::vector<std::string>& pieces) {
    LineReader reader;
    Lines lines;
    const LineReader::OnLine collect = [&](const std::string& line) {
        lines.push_back(line);
        return true;
    };
    for (const auto& piece : pieces) reader.feed(piece, collect);
    reader.finish(collect);
    return lines;
}

// Every split of the input must give the same lines. A CR that ends one piece followed by an LF
// that starts the next is one break, so the reader has to remember a trailing CR. CR CR LF is a CR
// break and then a CRLF break, which leaves an empty line between them. A three-byte UTF-8
// sequence spread over three pieces is joined whole, and an invalid 0xFF byte becomes the three
// bytes of U+FFFD.
TEST(LineReaderTest, SplitsAtEveryKindOfBreakAcrossAnyPieces) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        Lines expected;
    } cases[] = {
        {"LF, CR, CRLF", {"a\nb\rc\r\nd"}, {"a", "b", "c", "d"}},
        {"empty lines kept", {"a\n\nb\r\n\r\n"}, {"a", "", "b", ""}},
        {"CRLF split between pieces", {"a\r", "\nb\r", "\n"}, {"a", "b"}},
        {"CR CR LF is two breaks", {"a\r\r\nb"}, {"a", "", "b"}},
        {"character split between pieces", {"x\xE4", "\xB8", "\xAD\n"}, {"x\xE4\xB8\xAD"}},
        {"invalid bytes become U+FFFD",
         {"a\xFF"
          "b\n"},
         {"a\xEF\xBF\xBD"
          "b"}},
        {"last line without a break", {"a\nlast"}, {"a", "last"}},
    };
    for (const auto& c : cases) EXPECT_EQ(readLines(c.pieces), c.expected) << c.name;
}

// The body mixes CRLF with lone CRs and ends in "\r\r", which makes two breaks: one ends "data:
// {}" and the other gives the final empty line. Feeding it one byte at a time must match feeding
// it whole.
TEST(LineReaderTest, EveryByteAloneGivesTheSameLines) {
    const std::string body = "event: token\r\ndata: {\"text\":\"中\"}\r\n\r\nevent: done\rdata: {}\r\r";
    std::vector<std::string> bytes;
    for (char c : body) bytes.emplace_back(1, c);
    EXPECT_EQ(readLines(bytes), readLines({body}));
    EXPECT_EQ(readLines({body}),
              (Lines{"event: token", "data: {\"text\":\"中\"}", "", "event: done", "data: {}", ""}));
}

// Within the cases, "ok\nabcde\n" delivers "ok" and then overflows on the five-byte line. That
// line and everything after it are dropped. "ab", "cd", "e" overflows with no break at all.
TEST(LineReaderTest, ALineOverTheLimitStopsTheReadingAndKeepsNothing) {
    // A limit of 4 bytes: the break does not count, and the limit holds however the bytes are split.
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        Lines delivered;
        bool overflowed;
    } cases[] = {
        {"exactly the limit", {"abcd\nefgh\r\n"}, {"abcd", "efgh"}, false},
        {"the limit as the last line", {"ab", "cd"}, {"abcd"}, false},
        {"one byte over, break in the same piece", {"ok\nabcde\nnext\n"}, {"ok"}, true},
        {"one byte over, split into pieces", {"ab", "cd", "e"}, {}, true},
        {"over the limit without any break", {"abcdefgh"}, {}, true},
        {"nothing read after the overflow", {"abcdefgh", "\nok\n"}, {}, true},
    };
    for (const auto& c : cases) {
        LineReader reader(4);
        Lines lines;
        const auto collect = [&](const std::string& line) {
            lines.push_back(line);
            return true;
        };
        bool keptGoing = true;
        // feed comes first in the && expression, so every piece is still fed after a false return.
        // "nothing read after the overflow" thus shows that the reader itself refuses further
        // lines, not that the loop stopped feeding it.
        for (const auto& piece : c.pieces) keptGoing = reader.feed(piece, collect) && keptGoing;
        keptGoing = reader.finish(collect) && keptGoing;
        EXPECT_EQ(lines, c.delivered) << c.name;
        EXPECT_EQ(reader.overflowed(), c.overflowed) << c.name;
        // feed and finish return false exactly when the limit was exceeded.
        EXPECT_EQ(keptGoing, !c.overflowed) << c.name;
    }
}

// The consumer returns false on "b". That line is still delivered, "c" is not, and feed returns
// false.
TEST(LineReaderTest, StopsWhenTheConsumerSaysSo) {
    LineReader reader;
    Lines lines;
    EXPECT_FALSE(reader.feed("a\nb\nc\n", [&](const std::string& line) {
        lines.push_back(line);
        return line != "b";
    }));
    EXPECT_EQ(lines, (Lines{"a", "b"}));
}

}  // namespace
}  // namespace tellwick
