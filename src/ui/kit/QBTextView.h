#pragma once

#include <QSize>
#include <QTextEdit>

// A read-only, transparent text view that takes the size of its text: the base of the message
// bubble text and of the chat input. Text stays selectable. setText shows plain text; rich
// content is only what a subclass builds into the document itself. Read-only, it takes the keys
// only when clicked (to copy a selection): Tab passes over texts to the controls. Made editable,
// Tab reaches it, and Tab typed in it moves on.
class QBTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit QBTextView(QWidget* parent = nullptr);

    // Hides QTextEdit::setText, which would guess at rich text.
    void setText(const QString& text) { setPlainText(text); }

    // The size the laid-out text uses (zero without a layout).
    QSize intrinsicContentSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void QBTextView_commonInit();
    void followReadOnly();
};
