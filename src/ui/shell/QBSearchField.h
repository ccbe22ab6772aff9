#pragma once

#include <QLineEdit>

#include <functional>

// The rounded search field of the search bar. The Up, Down and Return keys never reach the
// field's own handling: they go to the handlers (each may be unset). The focus ring is drawn
// only in the light appearance; the caret is dark grey.
class QBSearchField : public QLineEdit {
    Q_OBJECT

public:
    enum class Command { MoveUp, MoveDown, InsertNewline };
    using CommandHandler = std::function<void(Command)>;

    static constexpr int kHeight = 26;
    static constexpr double kCornerRadius = 6;
    static constexpr int kTextInset = 8;

    explicit QBSearchField(QWidget* parent = nullptr);

    void setCommandHandler(CommandHandler handler) { m_commandHandler = std::move(handler); }

    // The desktop's appearance: dark when its colour scheme (or, where the platform does not
    // tell, its palette) is dark.
    static bool isDarkAppearance();
    // Whether the field draws its focus ring now.
    bool drawsFocusRing() const;

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CommandHandler m_commandHandler;
};
