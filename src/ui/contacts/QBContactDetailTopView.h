#pragma once

#include <QString>

#include "ui/kit/QBBaseView.h"

class QBLabel;

// The title bar of the contacts tab's detail side: one centred title over a bottom line. The
// title never grows wider than kMaxTitleWidth; a longer one is cut with an ellipsis.
class QBContactDetailTopView : public QBBaseView {
    Q_OBJECT

public:
    static constexpr int kHeight = 50;
    static constexpr int kMaxTitleWidth = 200;
    static constexpr double kTitleFontSize = 15;

    explicit QBContactDetailTopView(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    const QString& title() const { return m_title; }
    QBLabel* titleLabel() const { return m_titleLabel; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBContactDetailTopView_commonInit();
    void layoutTitle();

    QString m_title;
    QBLabel* m_titleLabel = nullptr;
};
