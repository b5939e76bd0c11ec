#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tellwick {

// Follows what a server sends on a WebSocket connection, its answer to the upgrade and then its
// frames, in the bytes as they arrive, and keeps what its close frame held. The WebSocket library refuses a
// close frame no endpoint may send (a reserved code, a one-byte payload, a reason that is not UTF-8 or too
// long) naming only the kind of fault, while the failure should say what the server sent.
class CloseFrameWatch {
  public:
    struct CloseFrame {
        std::uint64_t length = 0;  // the payload length its header declared
        std::string payload;       // what of it arrived, unmasked, at most kKeptBytes
    };
    static constexpr std::size_t kKeptBytes = 256;

    // The next bytes from the server, in order, from the first byte of its HTTP answer on.
    void feed(std::string_view bytes);
    // The server's first close frame, once its header arrived; later bytes are not followed.
    const std::optional<CloseFrame>& closeFrame() const { return close_; }
    // The close code of that frame, when two bytes of its payload arrived.
    std::optional<std::uint16_t> closeCode() const;

  private:
    // The header's length once its first two bytes are known.
    std::size_t headerLength() const;
    void startPayload();

    bool inHttpAnswer_ = true;
    std::string answerEnd_;  // the last bytes of the HTTP answer so far, to find its blank line
    std::string header_;
    std::uint64_t remaining_ = 0;  // payload bytes of the current frame still to come
    bool inPayload_ = false;
    std::array<unsigned char, 4> mask_{};
    bool masked_ = false;
    std::uint64_t offset_ = 0;  // into the current payload
    std::optional<CloseFrame> close_;
};

}  // namespace tellwick
