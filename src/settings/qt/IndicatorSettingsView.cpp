/*
 * Builds the Indicator tab's one checkbox inside a titled section and binds it to the model's
 * indicator-transcript flag both ways: a user toggle writes the flag to the model, and a model
 * notice for that field reads it back into the box.
 */
#include "settings/qt/IndicatorSettingsView.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "settings/qt/SettingsStyle.h"

namespace tellwick {

IndicatorSettingsView::IndicatorSettingsView(std::shared_ptr<SettingsModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* layout = new QVBoxLayout(this);
    const auto [box, content, boxLayout] = SettingsStyle::section(tr("Recording HUD"), this);
    showsTranscript_ = new QCheckBox(tr("Show live transcript while recording"), content);
    showsTranscript_->setObjectName(QStringLiteral("showsTranscript"));
    boxLayout->addWidget(showsTranscript_);
    boxLayout->addWidget(SettingsStyle::caption(tr("On by default. Turn off to keep your spoken words "
                                                   "off-screen on shared or recorded displays — the HUD "
                                                   "still shows the recording and processing state."),
                                                content));
    layout->addWidget(box);
    layout->addStretch();

    // Runs only on user or programmatic toggles that are not blocked; render's blocker keeps its
    // own setChecked from landing here.
    connect(showsTranscript_, &QCheckBox::toggled, this,
            [this](bool on) { model_->setIndicatorShowsTranscript(on); });
    const auto render = [this] {
        // Without the blocker, setChecked would emit toggled and write the value it just read
        // straight back to the model.
        const QSignalBlocker blocker(showsTranscript_);
        showsTranscript_->setChecked(model_->indicatorShowsTranscript());
    };
    render();
    // The lambda holds render by value, and render holds this, so each notice reads the model's
    // current value; other fields are ignored.
    subscription_ = model_->subscribe([render](SettingsModel::Field field) {
        if (field == SettingsModel::Field::indicatorShowsTranscript) render();
    });
}

}  // namespace tellwick
