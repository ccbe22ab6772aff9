/*
 * Shows a short text in a panel with a single label, through one shared instance behind static
 * calls. showTip() attaches to the window, sets the text and presents; layoutPanel() sizes the
 * panel around the wrapped label.
 */
#include "ui/kit/QBTipAlert.h"

#include <QLabel>

#include <algorithm>
#include <mutex>

#include "foundation/QBString.h"
#include "ui/kit/QBAlertWindow.h"

QBTipAlert& QBTipAlert::shared() {
    static std::once_flag once;
    static QBTipAlert* instance = nullptr;
    std::call_once(once, [] { instance = new QBTipAlert(); });  // lives for the whole process
    return *instance;
}

void QBTipAlert::alertWithWindow(QWidget* window, const QString& tip) {
    shared().showTip(window, tip);
}

void QBTipAlert::dismiss() {
    shared().dismissAlert();
}

QBTipAlert::QBTipAlert(Scheduler scheduler)
    : QBAlertController(std::move(scheduler), kCornerRadius) {}

void QBTipAlert::showTip(QWidget* window, const QString& tip) {
    if (!attachToWindowOf(window)) {
        return;
    }
    // A tip of nothing but blanks is shown as an empty text.
    setMessage(m_tipLabel, QBString::isBlank(tip) ? QString() : tip);
    present(true);
}

void QBTipAlert::buildPanel(QBAlertWindow* panel) {
    m_tipLabel = makeLabel(panel, kFontPixelSize, kTextColor);
}

void QBTipAlert::layoutPanel() {
    QBAlertWindow* panel = this->panel();
    if (!panel) {
        return;
    }
    const QSize text =
        fitText(m_tipLabel, std::max(kMinWidth, maxPanelWidth()) - 2 * kHorizontalPadding);
    // The panel grows with the text but is not narrower than kMinWidth, so a short text is
    // centred: a width of 100 and a text of 40 put the label at 30.
    const int width = std::max(kMinWidth, text.width() + 2 * kHorizontalPadding);
    panel->resize(width, text.height() + 2 * kVerticalPadding);
    m_tipLabel->setGeometry((width - text.width()) / 2, kVerticalPadding, text.width(),
                            text.height());
}
