#pragma once

#include <QLineEdit>

// An editable one-line field without frame, background or focus ring. While it is not being
// edited, text wider than the field ends in an ellipsis. Text is plain, as in any QLineEdit.
class QBTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit QBTextField(QWidget* parent = nullptr);

    // The text as drawn while not editing: cut with an ellipsis when it does not fit.
    QString displayedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void commitInit();
    QRect textArea() const;
};
