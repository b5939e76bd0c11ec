#pragma once

#include <boost/beast/websocket/error.hpp>
#include <boost/system/error_code.hpp>
#include <optional>
#include <string>

#include "recognition/CloseFrameRefusal.h"
#include "recognition/CloseFrameWatch.h"
#include "recognition/WebSocketConnection.h"

namespace tellwick::beastws {

// A failure as the network library reported it.
inline WebSocketFailure failureOf(const boost::system::error_code& ec, bool cancelled) {
    return WebSocketFailure{ec.category().name(), ec.value(), ec.message(), std::nullopt, cancelled};
}

// Which close frame the library refused with this error, if it refused one.
inline std::optional<CloseFrameRefusal> closeFrameRefusalOf(const boost::system::error_code& ec) {
    namespace websocket = boost::beast::websocket;
    if (ec == websocket::error::bad_close_code) return CloseFrameRefusal::badCode;
    if (ec == websocket::error::bad_close_size) return CloseFrameRefusal::badSize;
    if (ec == websocket::error::bad_close_payload) return CloseFrameRefusal::badPayload;
    if (ec == websocket::error::bad_control_size) return CloseFrameRefusal::badControlSize;
    return std::nullopt;
}

// What a close frame the library refused with this error held, in words.
inline std::optional<std::string> refusedCloseFrame(const boost::system::error_code& ec,
                                                    const CloseFrameWatch& watch) {
    const auto refusal = closeFrameRefusalOf(ec);
    if (!refusal) return std::nullopt;
    return describeRefusedCloseFrame(*refusal, watch);
}

}  // namespace tellwick::beastws
