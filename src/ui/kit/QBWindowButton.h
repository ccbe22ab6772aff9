#pragma once

#include <QAbstractButton>
#include <QColor>

// One of the buttons a window without a title bar draws itself: close, minimize or maximize.
// Drawn with the painter (a round mark with its symbol), so it looks the same on every desktop.
class QBWindowButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { Close, Minimize, Maximize };
    static constexpr int kSize = 14;

    explicit QBWindowButton(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    // The round mark's colour for each kind.
    static QColor markColor(Kind kind);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Kind m_kind;
    bool m_hovered = false;
};
