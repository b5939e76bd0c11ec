/*
 * Table test for microphoneUsable and microphoneGap: a missing source, one with an empty name or
 * one with its flag set is not usable. Only the flagged source is explained as a speaker monitor,
 * and every other case stays unexplained.
 */
#include <gtest/gtest.h>

#include "foundation/DefaultSource.h"

namespace tellwick {
namespace {

TEST(DefaultSourceTest, OnlyANamedCaptureSourceCountsAsAMicrophone) {
    struct Case {
        std::optional<DefaultSource> source;
        bool usable;
        MicrophoneGap gap;
    };
    const Case cases[] = {
        {std::nullopt, false, MicrophoneGap::unexplained},
        {DefaultSource{"", false}, false, MicrophoneGap::unexplained},
        {DefaultSource{"vsink.monitor", true}, false, MicrophoneGap::speakerMonitor},
        {DefaultSource{"alsa_input.usb", false}, true, MicrophoneGap::unexplained},
    };
    for (const auto& c : cases) {
        const std::string name = c.source ? c.source->name : "none";
        EXPECT_EQ(microphoneUsable(c.source), c.usable) << name;
        EXPECT_EQ(microphoneGap(c.source), c.gap) << name;
    }
}

}  // namespace
}  // namespace tellwick
