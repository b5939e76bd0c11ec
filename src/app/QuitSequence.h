#pragma once

#include <memory>
#include <vector>

#include "app/AppComponents.h"
#include "app/ProcessExit.h"
#include "settings/ImportProgress.h"

namespace tellwick {

// The end of the process, in its order: what must not be lost is finished (the store's queued
// writes, bounded; what an import had still to do, said in the log), the factory hands on what
// must outlive the process, the log is flushed, and the process ends at once, with no component
// torn down. Confined to the main thread.
class QuitSequence {
  public:
    // `exit` and `components` outlive this.
    QuitSequence(ProcessExit& exit, const AppComponents& components);
    QuitSequence(const QuitSequence&) = delete;
    QuitSequence& operator=(const QuitSequence&) = delete;

    // Finishes what must not be lost (finishBeforeEnd), flushes the log, then ends the process.
    void quit();
    // Waits, at most 2 s on the factory's quit clock, for the store's queued operations, logs what
    // the end cuts short (an import under way), then lets the factory hand on what must outlive
    // the process (the clipboard); also run by an end the user did not choose.
    void finishBeforeEnd();
    // A dictionary import began in a settings window: an end before it is done says so.
    void importStarted(std::shared_ptr<const ImportProgress> progress);

  private:
    void finishStoreWrites();

    ProcessExit& exit_;
    const AppComponents& components_;
    // Dictionary imports begun in a settings window, for the quit to say what it cut short.
    std::vector<std::weak_ptr<const ImportProgress>> imports_;
};

}  // namespace tellwick
