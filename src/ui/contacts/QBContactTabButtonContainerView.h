#pragma once

#include "ui/kit/QBBaseView.h"

// The cell of one tab of the contacts tab strip: holds the tab's button and the underline
// shown under the chosen tab.
class QBContactTabButtonContainerView : public QBBaseView {
    Q_OBJECT

public:
    static constexpr int kLineHeight = 2;
    static inline const QColor kLineColor = QColor(0x25, 0x6D, 0xCB);

    explicit QBContactTabButtonContainerView(QWidget* parent = nullptr);

    QWidget* lineView() const { return m_lineView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_lineView = nullptr;
};
