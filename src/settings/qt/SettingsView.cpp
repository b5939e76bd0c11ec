#include "settings/qt/SettingsView.h"

#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "settings/qt/AboutSettingsView.h"
#include "settings/qt/DictionarySettingsView.h"
#include "settings/qt/GeneralSettingsView.h"
#include "settings/qt/IndicatorSettingsView.h"
#include "settings/qt/PrivacySettingsView.h"
#include "settings/qt/SettingsStyle.h"

namespace tellwick {
namespace {

// Linux fonts are larger than the window was drawn for, so every page scrolls when it must.
QScrollArea* scrolling(QWidget* page) {
    auto* area = new QScrollArea();
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(page);
    return area;
}

}  // namespace

SettingsView::SettingsView(std::shared_ptr<SettingsModel> model, std::shared_ptr<FilePicker> picker,
                           QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    using SettingsStyle::Symbol;
    setFixedSize(fixedSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("settingsTabs"));
    tabs_->setDocumentMode(false);
    layout->addWidget(tabs_);

    const QColor ink = palette().color(QPalette::WindowText);
    tabs_->addTab(scrolling(new GeneralSettingsView(model_)),
                  SettingsStyle::glyphIcon(QStringLiteral("\u2699"), ink), tr("General"));
    tabs_->addTab(scrolling(new DictionarySettingsView(model_, std::move(picker))),
                  SettingsStyle::glyphIcon(QStringLiteral("\U0001F4D6")), tr("Dictionary"));
    tabs_->addTab(scrolling(new IndicatorSettingsView(model_)),
                  QIcon(SettingsStyle::symbol(Symbol::waveform, ink, 32)), tr("Indicator"));
    tabs_->addTab(scrolling(new PrivacySettingsView(model_)),
                  SettingsStyle::glyphIcon(QStringLiteral("\u270B")), tr("Privacy"));
    tabs_->addTab(scrolling(new AboutSettingsView()),
                  QIcon(SettingsStyle::symbol(Symbol::infoCircle, ink, 32)), tr("About"));
}

}  // namespace tellwick
