/*
 * Exercises CorrectionRecorder against a real LocalStore in a temporary folder. A correction is
 * written with its computed diff and optional dictation link, and with retention off nothing is
 * written. Each failure (foreign key, diff encoding, over-long texts) answers false with exactly
 * one log line. A fixture wires the recorder to an atomic retention flag, a fixed clock and a
 * counting ID maker, so stored rows can be compared field by field. A last test checks that the
 * disabled telemetry uploader answers with a telemetryDisabled error and logs that no network was
 * used.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "corrections/CorrectionRecorder.h"
#include "corrections/DisabledTelemetryUploader.h"
#include "foundation/Log.h"
#include "support/TempFolder.h"

namespace tellwick {
namespace {

// Declaration order is initialisation order: folder exists before store opens its database inside
// it, and store is built before recorder takes it. The retention and ID lambdas capture this and
// read the fields only when called.
struct RecorderFixture {
    // The clock returns 1'700'000'000.9 but the expected row holds capturedAt 1'700'000'000, so
    // only whole seconds are kept. Each ID call pre-increments ids, so the first correction gets
    // ID-1.
    RecorderFixture()
        : store(LocalStore::open(folder / "store.db")),
          recorder(
              store, [this] { return retention.load(); }, [] { return 1'700'000'000.9; },
              [this] { return "ID-" + std::to_string(++ids); }) {}

    testing::TempFolder folder;
    LocalStore store;
    std::atomic<bool> retention{true};
    int ids = 0;
    CorrectionRecorder recorder;
    Log::Capture log;
};

TEST(CorrectionRecorderTest, WritesTheCorrectionWithItsDiffAndDictation) {
    RecorderFixture f;
    f.store.dictationLog().insert({.id = "L", .createdAt = 1}, true);  // queued, not awaited
    // Expected to succeed although the insert above was only queued; the foreign key failure in
    // the next-but-one test shows the dictation row must exist by the time the correction is
    // written.
    EXPECT_TRUE(f.recorder.record({"I red it", "I read it"}, "L"));
    EXPECT_TRUE(f.recorder.record({"Jon", "John"}, std::nullopt));

    // Only the first correction is linked to L, so one row comes back here.
    const auto rows = f.store.corrections().corrections("L").get();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (CorrectionEntry{
                           .id = "ID-1",
                           .dictationID = "L",
                           .originalText = "I red it",
                           .correctedText = "I read it",
                           .diff = CorrectionDiff::compute("I red it", "I read it")->jsonString(),
                           .capturedAt = 1'700'000'000,
                       }));
    // The unlinked correction counts as a candidate too, giving both.
    EXPECT_EQ(f.store.corrections().suggestionCandidates(1).get().size(), 2u);
    // A successful write logs nothing.
    EXPECT_TRUE(f.log.lines().empty());
}

TEST(CorrectionRecorderTest, RetentionOffWritesNothingAndSaysSoOnce) {
    RecorderFixture f;
    // The recorder reads this through the fixture's lambda on every record call, so a change after
    // construction takes effect.
    f.retention = false;
    EXPECT_FALSE(f.recorder.record({"Jon", "John"}, std::nullopt));
    EXPECT_TRUE(f.store.corrections().suggestionCandidates(1).get().empty());
    // Exactly one line, and at info level rather than error.
    ASSERT_EQ(f.log.lines().size(), 1u);
    EXPECT_TRUE(f.log.hasLine("store", "correction capture: retention off — not persisted"));
    EXPECT_EQ(f.log.lines()[0].level, spdlog::level::info);
}

TEST(CorrectionRecorderTest, FailuresAreLoggedAndAnsweredWithFalse) {
    RecorderFixture f;
    // A dictation ID with no row is rejected by the store's foreign key constraint, and the
    // database's error text is carried into the log.
    EXPECT_FALSE(f.recorder.record({"Jon", "John"}, "no-such-dictation"));
    ASSERT_EQ(f.log.lines().size(), 1u);
    EXPECT_EQ(f.log.lines()[0].level, spdlog::level::err);
    // rfind(prefix, 0) returns 0 only when the message starts with the prefix.
    EXPECT_EQ(f.log.lines()[0].message.rfind("correction write failed: FOREIGN KEY constraint failed", 0),
              0u);

    f.log.clear();
    // The 0xFF byte in the corrected text makes the diff encoding step fail, which is logged under
    // its own prefix.
    EXPECT_FALSE(f.recorder.record({"Jon", std::string("Jo\xFFn")}, std::nullopt));
    ASSERT_EQ(f.log.lines().size(), 1u);
    EXPECT_EQ(f.log.lines()[0].message.rfind("correction diff encode failed: ", 0), 0u);

    f.log.clear();
    std::string longOriginal;
    std::string longCorrected;
    // 2100 repetitions of two bytes give 4200 bytes per side, the sizes the log line reports.
    for (int i = 0; i < 2100; ++i) {
        longOriginal += "a ";
        longCorrected += "b ";
    }
    EXPECT_FALSE(f.recorder.record({longOriginal, longCorrected}, std::nullopt));
    EXPECT_TRUE(f.log.hasLine("store",
                              "correction capture: texts too long to compare (4200 and 4200 bytes) — "
                              "not persisted"));
    // None of the three failures left a row behind.
    EXPECT_TRUE(f.store.corrections().suggestionCandidates(1).get().empty());
}

TEST(DisabledTelemetryUploaderTest, RefusesAndLogs) {
    Log::Capture log;
    DisabledTelemetryUploader uploader;
    // upload answers with an error value; the comparison covers the code, the user-facing text and
    // the detail text.
    EXPECT_EQ(uploader.upload(),
              TWXError(TWXError::Code::telemetryDisabled, "Correction sync is off.",
                       "DisabledTelemetryUploader: no-op; consent path not wired (WP-8 is local-only)"));
    EXPECT_TRUE(log.hasLine("store", "telemetry upload requested but disabled — no network performed"));
}

}  // namespace
}  // namespace tellwick
