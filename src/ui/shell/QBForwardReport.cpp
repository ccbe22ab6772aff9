/*
 * Turns the two counts of a finished forward into one HUD, success or error, on whichever window
 * is in front.
 */
#include "ui/shell/QBForwardReport.h"

#include <QApplication>
#include <QWidget>

#include "foundation/QBLocalization.h"
#include "ui/kit/ZRHudAlert.h"

QWidget* QBForwardReport::frontWindow() {
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow()) {
            return widget;
        }
    }
    return nullptr;
}

void QBForwardReport::showOutcome(qsizetype total, qsizetype failed) {
    // Tested first: 0 failed of 0 would otherwise be reported as sent.
    if (total == 0) {
        ZRHudAlert::alertWithWindow(frontWindow(), ZRHudAlert::kTypeError,
                                    QBLocalized(kFailedToSendKey));
    } else if (failed == 0) {
        ZRHudAlert::alertWithWindow(frontWindow(), ZRHudAlert::kTypeSuccess, QBLocalized(kSentKey));
    } else {
        // Each arg fills the lowest-numbered marker left, so 2 failures among 5 sends put 2 in %1
        // and 5 in %2.
        ZRHudAlert::alertWithWindow(frontWindow(), ZRHudAlert::kTypeError,
                                    QBLocalized(kForwardFailedKey).arg(failed).arg(total));
    }
}

QBIMMessageForwarder::Finished QBForwardReport::showWhenFinished() {
    return [](qsizetype total, qsizetype failed) { showOutcome(total, failed); };
}
