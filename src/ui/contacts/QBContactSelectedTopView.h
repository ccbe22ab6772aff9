#pragma once

#include "ui/kit/QBBaseView.h"

class QBLabel;

// The header of the selected-contacts panel: "Selected" with the count against the maximum,
// over a thin bottom line.
class QBContactSelectedTopView : public QBBaseView {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;
    static constexpr int kTitleLeft = 10;
    static constexpr double kTitleFontSize = 16;

    explicit QBContactSelectedTopView(QWidget* parent = nullptr);

    QBLabel* titleLabel() const { return m_titleLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBContactSelectedTopView_commonInit();

    QBLabel* m_titleLabel = nullptr;
};
