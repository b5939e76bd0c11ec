/*
 * Lays out the About tab as three horizontally centred labels: the name, the version read from the
 * build information, and a tagline.
 */
#include "settings/qt/AboutSettingsView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "settings/VersionString.h"
#include "settings/qt/SettingsStyle.h"

namespace tellwick {

AboutSettingsView::AboutSettingsView(QWidget* parent) : QWidget(parent) {
    using SettingsStyle::TextStyle;
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    // Stretches above and below the labels keep the group vertically centred however tall the tab
    // is.
    layout->addStretch();
    auto* name = SettingsStyle::plainLabel(tr("Tellwick"), TextStyle::title2, this);
    auto* version = SettingsStyle::plainLabel(
        tr("Version ") + QString::fromStdString(VersionString::fromInfo(VersionString::buildInfo())),
        TextStyle::body, this);
    // The object name lets the label be found with findChild.
    version->setObjectName(QStringLiteral("version"));
    SettingsStyle::setSecondary(version);
    auto* tagline = SettingsStyle::caption(tr("Hold a key, speak, get polished text at your cursor."), this);
    for (auto* label : {name, version, tagline}) {
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
    }
    layout->addStretch();
}

}  // namespace tellwick
