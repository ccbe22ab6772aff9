#pragma once

#include <QString>

#include "ui/kit/QBBaseView.h"

class QBLabel;

// The title bar of the contacts tab's detail side: one centred title over a bottom line. The
// title takes the bar's width, less kTitleSideMargin on each side; only a title longer than that
// is cut with an ellipsis (a department's name with its head count is often wider than a
// person's name).
class QBContactDetailTopView : public QBBaseView {
    Q_OBJECT

public:
    static constexpr int kHeight = 50;
    static constexpr int kHintWidth = 200;
    static constexpr int kTitleSideMargin = 20;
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
