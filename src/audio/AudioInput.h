#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "foundation/Observable.h"

namespace tellwick {

// The input device as capture sees it before it starts.
struct InputFormat {
    // The device's own sample rate; 0 when no usable input device exists.
    double sampleRate = 0;
    // For the log: the device and its native sample format.
    std::string description;
};

// The platform's microphone. Delivered samples are already 16,000 Hz, one channel, signed 16-bit
// little-endian; the platform does any resampling and down-mixing.
class AudioInput {
  public:
    using SampleBlock = std::function<void(std::span<const std::uint8_t> pcm)>;

    virtual ~AudioInput() = default;

    virtual InputFormat inputFormat() = 0;
    // Prepares capture from the device that inputFormat() last described; the block is called on
    // the input's own thread, one piece of audio at a time. Replaces a tap installed before.
    virtual void installTap(SampleBlock block) = 0;
    // Once it returns, the block is not running and is never called again.
    virtual void removeTap() = 0;
    // Starts delivering to the tap; nothing on success, the failure's description otherwise.
    virtual std::optional<std::string> start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() = 0;
    // The handler runs on the main thread whenever the input device changed in a way that needs
    // the tap installed again. Only the newest registration is served.
    [[nodiscard]] virtual Subscription observeConfigurationChange(std::function<void()> handler) = 0;
};

}  // namespace tellwick
