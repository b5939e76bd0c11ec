/*
 * Gates audio on its way to the recognizer. One mutex covers the holding flag and the queue, so a
 * chunk either goes straight on or waits, and release empties the queue in arrival order before
 * any later send gets the lock.
 */
#include "app/HeldAudio.h"

#include <utility>

namespace tellwick {

void HeldAudio::sendAudio(SpeechRecognizer& recognizer, std::string chunk) {
    std::lock_guard lock(mutex_);
    if (holding_) {
        items_.push_back({false, std::move(chunk)});
        return;
    }
    recognizer.sendAudio(std::move(chunk));
}

void HeldAudio::sendVoiced(SpeechRecognizer& recognizer) {
    std::lock_guard lock(mutex_);
    if (holding_) {
        // A voice mark keeps its place in the queue with an empty chunk.
        items_.push_back({true, {}});
        return;
    }
    recognizer.sendVoiced();
}

void HeldAudio::hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
    items_.clear();
}

void HeldAudio::release(SpeechRecognizer& recognizer) {
    std::lock_guard lock(mutex_);
    // The recognizer only queues what it is given, so passing it on under the lock is short.
    for (auto& item : items_) {
        if (item.voiced) {
            recognizer.sendVoiced();
        } else {
            recognizer.sendAudio(std::move(item.chunk));
        }
    }
    items_.clear();
    holding_ = false;
}

void HeldAudio::drop() {
    std::lock_guard lock(mutex_);
    items_.clear();
    holding_ = false;
}

}  // namespace tellwick
