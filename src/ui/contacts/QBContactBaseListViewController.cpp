#include "ui/contacts/QBContactBaseListViewController.h"

#include <QWidget>

#include "foundation/QBString.h"
#include "ui/kit/QBIndicator.h"

QBContactBaseListViewController::QBContactBaseListViewController(
    QBContactListEnvironment environment, QObject* parent)
    : QBBaseViewController(parent), m_environment(std::move(environment)) {}

bool QBContactBaseListViewController::isPicked(const SelectedContacts& picked,
                                               const QString& address) {
    return !address.isEmpty() && picked.contains(QBString::qb_lowercaseStringAndTrim(address));
}

QBIndicator* QBContactBaseListViewController::indicator() {
    if (!m_indicator) {
        m_indicator = new QBIndicator(view());
        m_indicator->resize(m_indicator->sizeHint());
        m_indicator->hide();
    }
    return m_indicator;
}

bool QBContactBaseListViewController::isIndicatorShown() const {
    return m_indicator && m_indicator->isAnimating();
}

void QBContactBaseListViewController::startIndicatorAnimation(QWidget* content) {
    QBIndicator* spinner = indicator();
    if (spinner->isAnimating()) {
        return;
    }
    centreIndicator();
    spinner->show();
    spinner->raise();
    if (content != nullptr) {
        content->hide();
    }
    spinner->startAnimation();
}

void QBContactBaseListViewController::stopIndicatorAnimation(QWidget* content) {
    if (m_indicator) {
        m_indicator->hide();
        m_indicator->stopAnimation();
    }
    if (content != nullptr) {
        content->show();
    }
}

void QBContactBaseListViewController::centreIndicator() {
    if (m_indicator) {
        m_indicator->move(view()->rect().center() - m_indicator->rect().center());
    }
}
