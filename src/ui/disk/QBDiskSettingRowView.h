#pragma once

#include "ui/kit/QBBaseView.h"

class QBLabel;

// The common part of the settings page's rows: a 48-point row with its title at the left and a
// thin line along its bottom. Rows place their own controls right of the title.
class QBDiskSettingRowView : public QBBaseView {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;
    static constexpr int kTitleTop = 15;
    static constexpr int kTitleLeft = 15;
    static constexpr int kTitleMinWidth = 125;
    static constexpr int kTitleHeight = 20;
    static constexpr double kTitleFontSize = 14;
    // Between the title and the first control.
    static constexpr int kGap = 15;

    // The title is the localized text of titleKey.
    explicit QBDiskSettingRowView(const QString& titleKey, QWidget* parent = nullptr);

    QBLabel* titleLabel() const { return m_titleLabel; }
    QWidget* lineView() const { return m_lineView; }
    // Where controls right of the title start.
    int titleRight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBLabel* m_titleLabel = nullptr;
    QWidget* m_lineView = nullptr;
};
