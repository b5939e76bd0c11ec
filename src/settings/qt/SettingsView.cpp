#include "settings/qt/SettingsView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/qt/WindowCloseKeys.h"
#include "settings/qt/AboutSettingsView.h"
#include "settings/qt/DictionarySettingsView.h"
#include "settings/qt/GeneralSettingsView.h"
#include "settings/qt/IndicatorSettingsView.h"
#include "settings/qt/PrivacySettingsView.h"
#include "settings/qt/SettingsStyle.h"

namespace tellwick {
namespace {

// A scroll area that gives its page the height its wrapped texts need at the width it has: a plain
// one sizes the page from its size hint, which cuts off the last lines of wrapped labels. It fits
// again whenever the page's layout changes (a row shown or hidden, a text replaced).
class FittingScrollArea final : public QScrollArea {
  public:
    void setPage(QWidget* page) {
        setWidget(page);
        page->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) fit();
        return QScrollArea::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent* event) override {
        fit();
        QScrollArea::resizeEvent(event);
    }

  private:
    void fit() {
        QWidget* page = widget();
        if (!page || !page->hasHeightForWidth()) return;
        // Room for the scroll bar is kept whether or not it shows: too much height only adds space.
        const int width = width_() - verticalScrollBar()->sizeHint().width();
        page->setMinimumHeight(page->heightForWidth(width));
    }
    int width_() const {
        return viewport()->width() + (verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0);
    }
};

// Linux fonts are larger than the window was drawn for, so every page scrolls when it must.
QScrollArea* scrolling(QWidget* page) {
    auto* area = new FittingScrollArea();
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setPage(page);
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

// The application hosts the view in a window of its own: the keys close that window.
void SettingsView::keyPressEvent(QKeyEvent* event) {
    if (closesWindow(event->keyCombination())) {
        window()->close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tellwick
