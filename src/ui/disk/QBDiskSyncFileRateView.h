#pragma once

#include <functional>

#include "ui/disk/QBDiskSettingRowView.h"

class QBBaseView;
class QBHighlightButton;
class QBLabel;

// The sync interval row: a box with the interval and a drop-down button, and a tip. The button
// only opens and closes the interval list (through didDiskRateShowBlock); the interval shown
// never changes.
class QBDiskSyncFileRateView : public QBDiskSettingRowView {
    Q_OBJECT

public:
    static inline const QString kFirstRateKey = QStringLiteral("每隔1分钟");
    static constexpr int kBoxTop = 10;
    static constexpr int kBoxWidth = 120;
    static constexpr int kBoxHeight = 30;
    static constexpr int kBoxRadius = 3;
    static constexpr int kRateLeft = 20;
    static constexpr int kRateTop = 5;
    static constexpr int kRateMinWidth = 80;
    static constexpr int kRateHeight = 20;
    static constexpr double kRateFontSize = 13;
    static constexpr int kButtonSize = 20;
    static constexpr int kTipMinWidth = 150;
    static constexpr double kTipFontSize = 12;

    explicit QBDiskSyncFileRateView(QWidget* parent = nullptr);

    QBBaseView* rateBox() const { return m_rateBox; }
    QBLabel* rateLab() const { return m_rateLab; }
    QBHighlightButton* rateBtn() const { return m_rateBtn; }
    QBLabel* tipLabel() const { return m_tipLabel; }
    void setDidDiskRateShowBlock(std::function<void(bool show)> block) {
        m_didDiskRateShowBlock = std::move(block);
    }

private:
    void rateAction();

    QBBaseView* m_rateBox = nullptr;
    QBLabel* m_rateLab = nullptr;
    QBHighlightButton* m_rateBtn = nullptr;
    QBLabel* m_tipLabel = nullptr;
    std::function<void(bool show)> m_didDiskRateShowBlock;
};
