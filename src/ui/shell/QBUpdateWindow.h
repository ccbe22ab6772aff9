#pragma once

#include <QDialog>

#include <functional>

// The update offer window: a dialog of a fixed size filled by its contents. Escape, the window
// system's close and Alt+F4 (QDialog's reject) ask the escape block: an optional offer cancels
// there, a forced one does nothing and stays. Return presses the default button.
class QBUpdateWindow : public QDialog {
    Q_OBJECT

public:
    explicit QBUpdateWindow(QWidget* parent = nullptr);

    // Fills the window with the view; the window owns it.
    void setContentView(QWidget* view);
    // What Escape and every close but the buttons' do (none: nothing).
    void setEscapeBlock(std::function<void()> block) { m_escapeBlock = std::move(block); }

    // Finishes the window on behalf of one of its buttons.
    void closeThroughButton();

    void reject() override;

private:
    std::function<void()> m_escapeBlock;
};
