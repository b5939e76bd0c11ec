#include "indicator/qt/QtIndicatorPanel.h"

#include <QRegion>
#include <cmath>

#include "indicator/IndicatorPlacement.h"

namespace tellwick {

namespace {

constexpr Qt::WindowFlags panelFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                       Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                                       Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint;

QSize panelSize() {
    return {static_cast<int>(IndicatorPlacement::panelSize.width),
            static_cast<int>(IndicatorPlacement::panelSize.height)};
}

}  // namespace

QtIndicatorPanel::QtIndicatorPanel(IndicatorModel& model)
    : window_(nullptr, panelFlags), view_(model, &window_), x11_(X11Desktop::ofApplication()) {
    window_.setAttribute(Qt::WA_ShowWithoutActivating);
    window_.setAttribute(Qt::WA_X11DoNotAcceptFocus);
    window_.setAttribute(Qt::WA_TranslucentBackground);
    window_.setAttribute(Qt::WA_TransparentForMouseEvents);
    window_.setFocusPolicy(Qt::NoFocus);
    window_.setFixedSize(panelSize());
    view_.setGeometry(QRect(QPoint(0, 0), panelSize()));
    stateSubscription_ = model.state.subscribe([this](const IndicatorState&) { updateMask(); });
    transcriptSubscription_ = model.transcript.subscribe([this](const std::string&) { updateMask(); });
}

IndicatorController::PanelFactory QtIndicatorPanel::factory() {
    return [](IndicatorModel& model) { return std::make_unique<QtIndicatorPanel>(model); };
}

void QtIndicatorPanel::orderFront() {
    // A compositing manager can come and go while the application runs.
    masked_ = x11_ && !x11_->compositingManagerRunning();
    view_.setOpaque(masked_);
    updateMask();
    window_.show();
    window_.raise();
}

void QtIndicatorPanel::orderOut() {
    window_.hide();
}

IndicatorSize QtIndicatorPanel::size() const {
    return {static_cast<double>(window_.width()), static_cast<double>(window_.height())};
}

void QtIndicatorPanel::moveTo(IndicatorPoint topLeft) {
    window_.move(static_cast<int>(std::lround(topLeft.x)), static_cast<int>(std::lround(topLeft.y)));
}

void QtIndicatorPanel::updateMask() {
    if (!masked_) {
        if (!window_.mask().isEmpty()) window_.clearMask();
        return;
    }
    const auto outline = view_.pillPath();
    // A hidden state has no pill; the panel is off screen then and keeps its last mask.
    if (outline.isEmpty()) return;
    window_.setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

}  // namespace tellwick
