#include "injector/FocusedField.h"

#include "injector/TextOffsets.h"

namespace tellwick {

std::optional<std::string> expectedValueAfterInsert(const FocusedField& before, const std::string& text) {
    std::size_t from = 0;
    std::size_t to = 0;
    if (before.selection && before.selection->start < before.selection->end) {
        from = before.selection->start;
        to = before.selection->end;
    } else if (before.caret) {
        from = to = *before.caret;
    } else {
        return std::nullopt;
    }
    const auto fromByte = TextOffsets::byteOffsetOfCodePoint(before.value, from);
    const auto toByte = TextOffsets::byteOffsetOfCodePoint(before.value, to);
    if (!fromByte || !toByte) return std::nullopt;
    return before.value.substr(0, *fromByte) + text + before.value.substr(*toByte);
}

std::string withoutTrailingBlank(std::string_view screen) {
    const auto end = screen.find_last_not_of(" \t\r\n");
    return std::string(end == std::string_view::npos ? std::string_view{} : screen.substr(0, end + 1));
}

}  // namespace tellwick
