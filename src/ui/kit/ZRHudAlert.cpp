/*
 * Shows typed messages in a panel whose creation, placing, timing and fading belong to the base
 * class. showAlert() attaches to a window, fills the icon and label that buildPanel() made, then
 * presents; layoutPanel() sizes the panel around the text. The static functions forward to one
 * shared instance.
 */
#include "ui/kit/ZRHudAlert.h"

#include <QLabel>

#include <algorithm>

#include "ui/kit/QBAlertWindow.h"
#include "ui/kit/ZRHudAlertIconView.h"

namespace {

ZRHudAlert* sharedHud = nullptr;

}  // namespace

ZRHudAlert& ZRHudAlert::shared() {
    if (!sharedHud) {
        sharedHud = new ZRHudAlert();  // lives for the whole process
    }
    return *sharedHud;
}

void ZRHudAlert::alertWithWindow(QWidget* window, int type, const QString& message) {
    shared().showAlert(window, type, message);
}

// Tests the pointer instead of calling shared(), so a dismissal never creates a HUD.
void ZRHudAlert::dismisWindow() {
    if (sharedHud) {
        sharedHud->dismissAlert();
    }
}

ZRHudAlert::ZRHudAlert(Scheduler scheduler)
    : QBAlertController(std::move(scheduler), kCornerRadius) {}

void ZRHudAlert::showAlert(QWidget* window, int type, const QString& message) {
    // Comes first: without a window to attach to, the type, icon and message stay as they were.
    if (!attachToWindowOf(window)) {
        return;
    }
    m_alertType = type;
    m_iconView->setKind(ZRHudAlertIconView::kindForType(type));
    setMessage(m_messageField, message);
    // False for the spinner alone, which must not time out.
    present(type != kTypeSpinner);
}

void ZRHudAlert::buildPanel(QBAlertWindow* panel) {
    m_iconView = new ZRHudAlertIconView(panel);
    m_messageField = makeLabel(panel, kFontPixelSize, kTextColor);
}

void ZRHudAlert::layoutPanel() {
    QBAlertWindow* panel = this->panel();
    if (!panel) {
        return;
    }
    // The text may use the panel's largest width less the padding, and never less than 150 - 32 =
    // 118 pixels.
    const QSize text = fitText(m_messageField, std::max(kMinWidth, maxPanelWidth()) - kTextPadding);
    // A text 60 wide gives max(150, 92) = 150; one 200 wide gives 232, with 16 free on each side.
    const int width = std::max(kMinWidth, text.width() + kTextPadding);
    const int height =
        kTopMargin + ZRHudAlertIconView::kSide + kIconTextSpacing + text.height() + kBottomMargin;
    panel->resize(width, height);
    m_iconView->move((width - ZRHudAlertIconView::kSide) / 2, kTopMargin);
    m_messageField->setGeometry((width - text.width()) / 2,
                                kTopMargin + ZRHudAlertIconView::kSide + kIconTextSpacing,
                                text.width(), text.height());
}

void ZRHudAlert::panelPressed() {
    // A spinner stands for work still running, so a click must not remove it.
    if (m_alertType != kTypeSpinner) {
        dismissAlert();
    }
}
