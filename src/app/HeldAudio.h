#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "recognition/SpeechRecognizer.h"

namespace tellwick {

// The way from the audio thread to the recognition client, with a stop on it: while held, audio
// chunks and voice marks wait here in the order they came instead of being sent to a session that
// cannot open yet (a press before the stored session is read). Released, they go on in that order
// ahead of anything later; dropped, they are gone. The audio thread sends, the main thread holds,
// releases and drops.
class HeldAudio {
  public:
    // Audio thread: on to the recognizer, or kept while held.
    void sendAudio(SpeechRecognizer& recognizer, std::string chunk);
    void sendVoiced(SpeechRecognizer& recognizer);

    // From now on everything is kept; what was kept before is dropped.
    void hold();
    // What was kept goes to the recognizer (whose session has just started), then everything later.
    void release(SpeechRecognizer& recognizer);
    // What was kept is dropped, and everything later goes on.
    void drop();

  private:
    struct Item {
        bool voiced = false;
        std::string chunk;
    };

    std::mutex mutex_;  // held while an item is passed on, so none overtakes another
    bool holding_ = false;
    std::vector<Item> items_;
};

}  // namespace tellwick
