#pragma once

#include <chrono>
#include <optional>

namespace tellwick {

// Decides when the level meter is drawn again. Levels arrive a dozen times a second while
// recording, many of them drawing exactly what is on screen already (silence, a clipped input):
// the meter is drawn again only when what it shows changes, and at most once per frame of the
// display, the newest level winning. Times are the caller's clock. Main thread only.
class MeterRepaintPacer {
  public:
    // One frame of a 60 Hz display: more often than that no one sees the meter move.
    static constexpr std::chrono::milliseconds defaultFrame{16};

    explicit MeterRepaintPacer(std::chrono::milliseconds frame = defaultFrame) : frame_(frame) {}

    // A level that fills `width` of the meter arrived at `now`. Nothing when no repaint is
    // needed (the meter shows it, or a repaint is already on its way and will show the newest);
    // otherwise the delay after which to repaint, zero for at once. A delay asked for must be
    // followed by repaintDue() when it has passed.
    std::optional<std::chrono::milliseconds> levelChanged(double width, std::chrono::milliseconds now) {
        target_ = width;
        if (pending_ || (showing_ && shown_ == width)) return std::nullopt;
        pending_ = true;
        if (!everDrawn_ || now - drawnAt_ >= frame_) return std::chrono::milliseconds(0);
        return frame_ - (now - drawnAt_);
    }

    // A delayed repaint came due: whether the meter still needs drawing (the level may have come
    // back to what is shown meanwhile).
    bool repaintDue() {
        if (!pending_) return false;
        if (showing_ && shown_ == target_) {
            pending_ = false;
            return false;
        }
        return true;
    }

    // The meter was drawn at `now` filling `width`, for whatever reason it was drawn.
    void drawn(double width, std::chrono::milliseconds now) {
        showing_ = true;
        shown_ = width;
        everDrawn_ = true;
        drawnAt_ = now;
        pending_ = false;
    }

    // The meter left the screen (another state, the window hidden): the next level draws it.
    void forget() {
        showing_ = false;
        pending_ = false;
    }

  private:
    std::chrono::milliseconds frame_;
    bool showing_ = false;  // the meter is on screen, filling shown_
    double shown_ = 0;
    double target_ = 0;  // the newest level's fill
    bool everDrawn_ = false;
    std::chrono::milliseconds drawnAt_{0};
    bool pending_ = false;  // a repaint was asked for and has not drawn yet
};

}  // namespace tellwick
