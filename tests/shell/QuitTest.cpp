#include <gtest/gtest.h>

#include "support/ChildProcess.h"

namespace tellwick {
namespace {

// A worker thread that never returns would hold up any teardown that joins it; Quit must not
// wait for it, and the log line written just before must still be out.
TEST(QuitTest, QuitEndsTheProcessAtOnceWithItsLogFlushedWhileAWorkerIsStuck) {
    testing::ChildProcess probe({TELLWICK_QUIT_PROBE});
    const auto output = probe.outputAtExit(std::chrono::seconds(10));
    ASSERT_TRUE(output.has_value()) << "the process was still running after Quit";
    EXPECT_NE(output->find("quit probe: choosing Quit with a worker stuck in a read"), std::string::npos)
        << *output;
}

}  // namespace
}  // namespace tellwick
