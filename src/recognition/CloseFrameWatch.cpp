/*
 * Reads the server's byte stream only far enough to find the first close frame. It skips the HTTP
 * upgrade answer up to its blank line, then reads frame headers one byte at a time and skips each
 * payload by its declared length. Once a close frame's header is complete, its declared length is
 * recorded and its payload is unmasked and kept up to kKeptBytes. After that payload, nothing more
 * is read.
 */
#include "recognition/CloseFrameWatch.h"

#include <algorithm>

namespace tellwick {
namespace {

// The low four bits of a frame's first byte hold its opcode, and 0x8 is close.
constexpr unsigned kCloseOpcode = 0x8;

}  // namespace

std::size_t CloseFrameWatch::headerLength() const {
    const auto second = static_cast<unsigned char>(header_[1]);
    const unsigned short7 = second & 0x7F;
    // A 7-bit length of 126 or 127 means 2 or 8 extended length bytes follow, and the mask bit
    // adds a 4-byte key. A second byte of 0xFE gives 2 + 2 + 4 = 8.
    const std::size_t extended = short7 == 126 ? 2 : short7 == 127 ? 8 : 0;
    return 2 + extended + ((second & 0x80) != 0 ? 4 : 0);
}

void CloseFrameWatch::startPayload() {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(header_[i]); };
    const unsigned short7 = at(1) & 0x7F;
    std::size_t next = 2;
    std::uint64_t length = short7;
    if (short7 >= 126) {
        const std::size_t bytes = short7 == 126 ? 2 : 8;
        length = 0;
        // Extended lengths are read big-endian.
        for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | at(next + i);
        next += bytes;
    }
    masked_ = (at(1) & 0x80) != 0;
    if (masked_) {
        for (std::size_t i = 0; i < 4; ++i) mask_[i] = at(next + i);
    }
    // Only the first close frame is recorded: once close_ is set, feed stops before it reads
    // another header.
    if ((at(0) & 0x0F) == kCloseOpcode) close_ = CloseFrame{length, {}};
    header_.clear();
    remaining_ = length;
    offset_ = 0;
    // A zero-length payload goes straight back to header reading, or, for a close frame, stops the
    // watch.
    inPayload_ = length > 0;
}

void CloseFrameWatch::feed(std::string_view bytes) {
    while (inHttpAnswer_ && !bytes.empty()) {
        answerEnd_.push_back(bytes.front());
        bytes.remove_prefix(1);
        // Keeps a window of the last four bytes. The answer ends at the first CRLF CRLF, and any
        // bytes after it in the same chunk are frame bytes.
        if (answerEnd_.size() > 4) answerEnd_.erase(answerEnd_.begin());
        inHttpAnswer_ = answerEnd_ != "\r\n\r\n";
    }
    while (!bytes.empty()) {
        if (close_ && !inPayload_) return;
        if (inPayload_) {
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
            if (close_) {
                // Each byte is XORed with the key by its position in the whole payload, so a
                // payload split over several feeds still unmasks correctly.
                for (std::size_t i = 0; i < take && close_->payload.size() < kKeptBytes; ++i) {
                    auto byte = static_cast<unsigned char>(bytes[i]);
                    if (masked_) byte ^= mask_[(offset_ + i) % 4];
                    close_->payload.push_back(static_cast<char>(byte));
                }
            }
            offset_ += take;
            remaining_ -= take;
            bytes.remove_prefix(take);
            inPayload_ = remaining_ > 0;
            continue;
        }
        header_.push_back(bytes.front());
        bytes.remove_prefix(1);
        // headerLength needs the first two bytes. The header is complete when its size matches,
        // for example at 2 bytes for a short unmasked frame.
        if (header_.size() >= 2 && header_.size() == headerLength()) startPayload();
    }
}

std::optional<std::uint16_t> CloseFrameWatch::closeCode() const {
    // The code is the payload's first two bytes read big-endian: 0x03 0xE8 gives 1000.
    if (!close_ || close_->payload.size() < 2) return std::nullopt;
    return static_cast<std::uint16_t>((static_cast<unsigned char>(close_->payload[0]) << 8) |
                                      static_cast<unsigned char>(close_->payload[1]));
}

}  // namespace tellwick
