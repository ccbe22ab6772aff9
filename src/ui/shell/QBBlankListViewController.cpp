#include "ui/shell/QBBlankListViewController.h"

#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBBaseView.h"

QBBlankListViewController::QBBlankListViewController(QString textKey, QObject* parent)
    : QBBaseViewController(parent), m_textKey(std::move(textKey)) {}

QWidget* QBBlankListViewController::loadView() {
    auto* view = new QBBaseView();
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor(0xF5, 0xF6, 0xF7));
    view->setPalette(palette);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 16, 16, 16);
    m_textLabel = new QBLabel(view);
    m_textLabel->setText(QBLocalized(m_textKey));
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setWordWrap(true);
    QPalette textPalette = m_textLabel->palette();
    textPalette.setColor(QPalette::WindowText, QColor(0x99, 0x9E, 0xA6));
    m_textLabel->setPalette(textPalette);
    layout->addWidget(m_textLabel, 0, Qt::AlignCenter);
    return view;
}

void QBBlankListViewController::selectConversation(const ConversationPtr& conversation) {
    if (m_didSelectedConversationBlock) {
        m_didSelectedConversationBlock(conversation);
    }
}

void QBBlankListViewController::setDidSelectedConversationBlock(
    std::function<void(const ConversationPtr&)> block) {
    m_didSelectedConversationBlock = std::move(block);
}

void QBBlankListViewController::setDidChangeUnreadCountBlock(std::function<void(qint64)> block) {
    m_didChangeUnreadCountBlock = std::move(block);
}

void QBBlankListViewController::setDidSelectedEmplyoeesBlock(
    std::function<void(const std::shared_ptr<QBContactModel>&)> block) {
    m_didSelectedEmplyoeesBlock = std::move(block);
}

void QBBlankListViewController::setDidSelectedBranchBlock(
    std::function<void(const QBBranchInfo&)> block) {
    m_didSelectedBranchBlock = std::move(block);
}

void QBBlankListViewController::setShowBlankPageBlock(std::function<void()> block) {
    m_showBlankPageBlock = std::move(block);
}
