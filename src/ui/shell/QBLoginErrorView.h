#pragma once

#include "ui/kit/QBBaseView.h"

class QLabel;

// The message strip under the login fields: a title line and, after a failed sign-in, the
// chain's own description wrapped below it. Texts are always plain.
class QBLoginErrorView : public QBBaseView {
    Q_OBJECT

public:
    static constexpr int kOneLineHeight = 30;
    static constexpr int kTwoLineHeight = 60;
    static QColor stripColor();  // 0xFFFFDD

    explicit QBLoginErrorView(QWidget* parent = nullptr);

    // A blank description shows none.
    void setupErrorText(const QString& text, const QString& description = {});
    // 0 with both blank, else 60 with a description and 30 without, or more when the texts
    // wrap at the current width.
    double fittingHeight() const;

    QLabel* errorTextField() const { return m_errorTextField; }
    QLabel* errorDescriptionTextField() const { return m_errorDescriptionTextField; }

private:
    QLabel* m_errorTextField = nullptr;
    QLabel* m_errorDescriptionTextField = nullptr;
};
