#pragma once

#include <string>

namespace tellwick {

// What the indicator pill shows. Notices and errors carry the text the user reads.
class IndicatorState {
  public:
    // The order is part of the type.
    enum class Kind { notice, error, hidden, recording, processing };

    static IndicatorState notice(std::string text) { return {Kind::notice, std::move(text)}; }
    static IndicatorState error(std::string text) { return {Kind::error, std::move(text)}; }
    static IndicatorState hidden() { return {Kind::hidden, {}}; }
    static IndicatorState recording() { return {Kind::recording, {}}; }
    static IndicatorState processing() { return {Kind::processing, {}}; }

    IndicatorState() = default;

    Kind kind() const { return kind_; }
    // The notice's or error's text; empty for the other kinds.
    const std::string& text() const { return text_; }
    // The text of the log line: "notice(…)", "error(…)", "hidden", "recording", "processing".
    std::string description() const;

    bool operator==(const IndicatorState&) const = default;

  private:
    IndicatorState(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_ = Kind::hidden;
    std::string text_;
};

}  // namespace tellwick
