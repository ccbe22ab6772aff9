#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include "ui/kit/QBAlertController.h"
#include "ui/kit/ZRHudAlertIconView.h"

// The HUD: a dark rounded panel over the centre of a window with a symbol per alert type and a
// message. One shared instance serves every caller; a new alert replaces the one on screen.
// Type 4 shows a spinner and stays until dismissed by code; the others go after 2 s or at a
// click. Callers use type 2 for failures and 3 for successes.
class ZRHudAlert : public QBAlertController {
    Q_OBJECT

public:
    static constexpr int kTypeWarning = 1;
    static constexpr int kTypeError = 2;
    static constexpr int kTypeSuccess = 3;
    static constexpr int kTypeSpinner = 4;
    static constexpr int kTypeInformation = 5;

    static constexpr double kCornerRadius = 13;
    static constexpr int kMinWidth = 150;
    static constexpr int kTopMargin = 20;
    static constexpr int kIconTextSpacing = 12;
    static constexpr int kBottomMargin = 18;
    // The panel is at least this much wider than its message (half on each side).
    static constexpr int kTextPadding = 32;
    static constexpr int kFontPixelSize = 14;
    static inline const QColor kTextColor = QColor(255, 255, 255);

    // The instance of the process, made on first use.
    static ZRHudAlert& shared();
    // Shows the shared HUD over the window of widget.
    static void alertWithWindow(QWidget* window, int type, const QString& message);
    // Fades the shared HUD out; nothing before the first HUD.
    static void dismisWindow();

    explicit ZRHudAlert(Scheduler scheduler = timerScheduler());

    // Shows this HUD over the window of widget (nothing without one).
    void showAlert(QWidget* window, int type, const QString& message);

    int alertType() const { return m_alertType; }
    // Null before the first alert.
    ZRHudAlertIconView* iconView() const { return m_iconView; }
    QLabel* messageField() const { return m_messageField; }

protected:
    void buildPanel(QBAlertWindow* panel) override;
    void layoutPanel() override;
    void panelPressed() override;

private:
    int m_alertType = 0;
    QPointer<ZRHudAlertIconView> m_iconView;
    QPointer<QLabel> m_messageField;
};
