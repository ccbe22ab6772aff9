#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// The symbol of a HUD alert, drawn in white: a warning triangle, an error cross, a success
// tick, an information "i", or a turning spinner.
class ZRHudAlertIconView : public QWidget {
    Q_OBJECT

public:
    enum class Kind { Warning, Error, Success, Spinner, Information };

    static constexpr int kSide = 40;
    static constexpr int kSpinnerSpokes = 12;
    // One spoke forward per step: a full turn a second.
    static constexpr int kSpinnerStepMs = 1000 / kSpinnerSpokes;
    static inline const QColor kSymbolColor = QColor(255, 255, 255);

    // The symbol of a HUD type: 1 warning, 2 error, 3 success, 4 spinner, any other information.
    static Kind kindForType(int type);

    explicit ZRHudAlertIconView(QWidget* parent = nullptr);

    void setKind(Kind kind);
    Kind kind() const { return m_kind; }
    // True while the spinner turns (shown, kind Spinner).
    bool isAnimating() const { return m_spin.isActive(); }

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateAnimation();

    Kind m_kind = Kind::Information;
    int m_step = 0;
    QTimer m_spin;
};
