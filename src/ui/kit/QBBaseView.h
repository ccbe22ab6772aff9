#pragma once

#include <QWidget>

// A plain panel with no behaviour of its own: the common base of the application's custom
// panels, so they can be found and styled as one kind.
class QBBaseView : public QWidget {
    Q_OBJECT

public:
    explicit QBBaseView(QWidget* parent = nullptr);
};
