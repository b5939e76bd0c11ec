#pragma once

namespace tellwick {

// The microphone as the session drives it: start and stop on the main thread; chunks, levels and
// errors go to the callbacks given at construction.
class AudioCapture {
  public:
    virtual ~AudioCapture() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

}  // namespace tellwick
