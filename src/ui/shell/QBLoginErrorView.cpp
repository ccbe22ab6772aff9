/*
 * Shows a title and an optional description on a pale strip and works out how tall that strip
 * should be. The constructor stacks both labels in one layout, setupErrorText fills them, and
 * fittingHeight reads the texts back from the labels. Ask for the height after the texts are set,
 * and again once the width changes, since wrapping depends on it.
 */
#include "ui/shell/QBLoginErrorView.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/QBString.h"
#include "ui/kit/QBViewExtension.h"

QColor QBLoginErrorView::stripColor() {
    return QColor(0xFF, 0xFF, 0xDD);
}

QBLoginErrorView::QBLoginErrorView(QWidget* parent) : QBBaseView(parent) {
    QBViewExtension::setBackgroundColor(this, stripColor());
    m_errorTextField = new QLabel(this);
    m_errorDescriptionTextField = new QLabel(this);
    for (QLabel* label : {m_errorTextField, m_errorDescriptionTextField}) {
        // Peer and server texts are never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    m_errorTextField->setStyleSheet(QStringLiteral("color: #C0392B;"));
    m_errorDescriptionTextField->setStyleSheet(QStringLiteral("color: #555555;"));
    // Long texts and narrow windows wrap instead of being cut.
    m_errorTextField->setWordWrap(true);
    m_errorDescriptionTextField->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(2);
    layout->addWidget(m_errorTextField);
    layout->addWidget(m_errorDescriptionTextField);
}

void QBLoginErrorView::setupErrorText(const QString& text, const QString& description) {
    m_errorTextField->setText(text);
    const bool hasDescription = !QBString::isBlank(description);
    // Clearing the text as well as hiding it keeps an earlier description out of the height that
    // fittingHeight works out.
    m_errorDescriptionTextField->setText(hasDescription ? description : QString());
    m_errorDescriptionTextField->setVisible(hasDescription);
}

double QBLoginErrorView::fittingHeight() const {
    const bool noText = QBString::isBlank(m_errorTextField->text());
    const bool noDescription = QBString::isBlank(m_errorDescriptionTextField->text());
    if (noText && noDescription) {
        return 0;
    }
    const int least = noDescription ? kOneLineHeight : kTwoLineHeight;
    // A strip with no width yet has nothing to wrap against and keeps the fixed minimum. With a
    // description, a wrapped need of 74 gives 74, while 48 gives 60.
    const int needed = width() > 0 ? layout()->heightForWidth(width()) : 0;
    return std::max(least, needed);
}
