#pragma once

namespace tellwick {

// Ends the process at once after flushing every log category. Nothing is torn down: no capture,
// key tap, recognition or network thread is joined, so none of them can hold up the quit.
[[noreturn]] void quitNow();

// Writes out what the log categories hold; part of quitNow, usable alone.
void flushLogs();

}  // namespace tellwick
