#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include "ui/kit/QBAlertController.h"

// The tip: a dark rounded panel with a line of text over the centre of a window. One shared
// instance; a new tip replaces the one on screen; it goes after 2 s or at any click.
class QBTipAlert : public QBAlertController {
    Q_OBJECT

public:
    static constexpr double kCornerRadius = 5;
    static constexpr int kMinWidth = 60;
    static constexpr int kHorizontalPadding = 16;
    static constexpr int kVerticalPadding = 10;
    static constexpr int kFontPixelSize = 13;
    static inline const QColor kTextColor = QColor(255, 255, 255);

    // The instance of the process, made on first use.
    static QBTipAlert& shared();
    // Shows the shared tip over the window of widget; a blank text shows an empty tip.
    static void alertWithWindow(QWidget* window, const QString& tip);
    // Fades the shared tip out; nothing before the first tip.
    static void dismiss();

    explicit QBTipAlert(Scheduler scheduler = timerScheduler());

    // Shows this tip over the window of widget (nothing without one).
    void showTip(QWidget* window, const QString& tip);

    // Null before the first tip.
    QLabel* tipLabel() const { return m_tipLabel; }

protected:
    void buildPanel(QBAlertWindow* panel) override;
    void layoutPanel() override;

private:
    QPointer<QLabel> m_tipLabel;
};
