#pragma once

#include <QAbstractButton>
#include <QColor>

// One of the buttons a window without a title bar draws itself: close, minimize or maximize.
// Drawn as Linux desktops draw theirs: a neutral symbolic glyph on a faint round plate that
// deepens while the pointer is over it and more while it is pressed. Glyph and plate take the
// colour that stands out on what lies under the button (its backdrop), dark or light.
class QBWindowButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { Close, Minimize, Maximize };
    enum class State { Normal, Hovered, Pressed };

    static constexpr int kSize = 24;
    // The glyph's box inside the plate.
    static constexpr int kGlyphSize = 10;
    // String table keys of the buttons' names (also their tooltips).
    static inline const QString kCloseKey = QStringLiteral("WindowButtonClose");
    static inline const QString kMinimizeKey = QStringLiteral("WindowButtonMinimize");
    static inline const QString kMaximizeKey = QStringLiteral("WindowButtonMaximize");
    static inline const QString kRestoreKey = QStringLiteral("WindowButtonRestore");

    explicit QBWindowButton(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    State state() const;

    // A maximize button of a maximized window restores it: its glyph and name say so.
    void setRestores(bool restores);
    bool restores() const { return m_restores; }

    // The colour under the button; the window tells it whenever its contents may have changed.
    void setBackdrop(const QColor& color);
    QColor backdrop() const { return m_backdrop; }

    // The glyph's colour on a backdrop: near black on light ones, near white on dark ones.
    static QColor glyphColor(const QColor& backdrop);
    // The round plate's colour on a backdrop in a state.
    static QColor plateColor(const QColor& backdrop, State state);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateTexts();

    Kind m_kind;
    bool m_hovered = false;
    bool m_restores = false;
    QColor m_backdrop = Qt::white;
};
