#pragma once

#include "ui/kit/QBBaseView.h"

// The light box behind a login field, with slightly rounded corners.
class QBLoginTextBackgroundView : public QBBaseView {
    Q_OBJECT

public:
    static constexpr int kCornerRadius = 3;
    static QColor boxColor();  // 224, 229, 235

    explicit QBLoginTextBackgroundView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
