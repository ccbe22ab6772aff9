#pragma once

#include "ui/kit/QBBaseView.h"

// The root of the search results: it swallows presses on its empty parts, so a click below the
// last row never reaches the pane underneath.
class QBSearchContentView : public QBBaseView {
    Q_OBJECT

public:
    explicit QBSearchContentView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
