/*
 * Hands the core's alert to openAlert. The warning style maps to warning and every other style to
 * informational, and the choice callback is moved along.
 */
#include "app/qt/QtAlertPresenter.h"

#include "app/qt/AlertBox.h"

namespace tellwick {

void QtAlertPresenter::present(const Alert& alert, Choice onChoice) {
    openAlert({alert.style == Alert::Style::warning ? AlertContent::Style::warning
                                                    : AlertContent::Style::informational,
               alert.title, alert.text, alert.buttons, alert.defaultButton},
              std::move(onChoice));
}

}  // namespace tellwick
