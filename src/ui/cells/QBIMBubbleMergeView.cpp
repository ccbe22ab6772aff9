#include "ui/cells/QBIMBubbleMergeView.h"

#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonValue>
#include <QMouseEvent>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "foundation/QBBoundedText.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMCellEnvironment.h"
#include "ui/cells/QBIMConversationMergeCellViewLayoutModel.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

namespace {

// A user entry is a list whose first element is the person's name; anything else (a peer's
// payload may hold any shape) names nobody.
QString listedName(const QJsonValue& entry) {
    if (!entry.isArray()) {
        return {};
    }
    const QJsonArray list = entry.toArray();
    if (list.isEmpty() || !list.first().isString()) {
        return {};
    }
    return list.first().toString();
}

QString nameOrContact(const QString& listed, const QString& address) {
    return QBString::isBlank(listed) ? QBIMBubbleMergeView::nameForAddress(address) : listed;
}

}  // namespace

QBIMBubbleMergeView::QBIMBubbleMergeView(QWidget* parent) : QBBaseView(parent) {
    QBIMBubbleMergeView_commonInit();
}

void QBIMBubbleMergeView::QBIMBubbleMergeView_commonInit() {
    const auto style = QBThemeManager::sharedManager().currentTheme()->chatListStyle();
    m_titleLab = new QBLabel(this);
    m_titleLab->setFontSize(style->titleSize);
    for (QBLabel*& label : m_summaryLabs) {
        label = new QBLabel(this);
        label->setFontSize(style->subtitleSize);
        label->hide();
    }
    setTextColor(style->titleColor);
    setCursor(Qt::PointingHandCursor);
    layoutRows();
}

QString QBIMBubbleMergeView::nameForAddress(const QString& address) {
    if (QBString::isBlank(address)) {
        return address;
    }
    const auto contact = QBIMCellEnvironment::shared().knownContact(address);
    const QString nickName = contact ? contact->quillaNickName() : QString();
    return QBString::isBlank(nickName) ? address : nickName;
}

QString QBIMBubbleMergeView::titleForMessage(const QBIMMessageModel& message) {
    const QString& chatKey = message.chat_key();
    const QString& from = message.from();
    if (!chatKey.contains(from)) {
        return QBLocalized(kGroupTitleKey);
    }
    const QJsonArray users = message.users();
    // toObject gives an empty map for anything that is not one.
    const QJsonObject names = users.isEmpty() ? QJsonObject() : users.first().toObject();
    if (!chatKey.contains(u':')) {
        // No second party in the key: the sender's own record. A sender-less record names no
        // one, so it reads as a group's.
        if (QBString::isBlank(from)) {
            return QBLocalized(kGroupTitleKey);
        }
        return QBLocalized(kOnePersonTitleKey)
            .arg(nameOrContact(listedName(names.value(from)), from));
    }
    const QStringList parties = chatKey.split(u':');
    QString first = parties.first();
    QString second = parties.last();
    // A blank side names nobody: the key names one person.
    if (QBString::isBlank(first)) {
        first = second;
    } else if (QBString::isBlank(second)) {
        second = first;
    }
    const QJsonValue firstEntry = names.value(first);
    if (names.size() < 2 || first == second) {
        // The map names one of the two: whichever it holds.
        const QString listed =
            firstEntry.isArray() ? listedName(firstEntry) : listedName(names.value(second));
        return QBLocalized(kOnePersonTitleKey).arg(nameOrContact(listed, first));
    }
    return QBLocalized(kTwoPeopleTitleKey)
        .arg(nameOrContact(listedName(firstEntry), first),
             nameOrContact(listedName(names.value(second)), second));
}

void QBIMBubbleMergeView::setTextColor(const QColor& color) {
    m_titleLab->setTextColor(color);
    for (QBLabel* label : m_summaryLabs) {
        label->setTextColor(color);
    }
}

void QBIMBubbleMergeView::setMessageModel(const std::shared_ptr<QBIMMessageModel>& message) {
    m_messageModel = message;
    setBoundMessage(message);
    QStringList spoken;
    if (!message) {
        m_titleLab->setText(QString());
        m_summaryLineCount = 0;
    } else {
        const auto theme = QBThemeManager::sharedManager().currentTheme();
        setTextColor(message->isSender() ? theme->imBubbleStyle()->outgoingLinkColor
                                         : theme->chatListStyle()->titleColor);
        m_titleLab->setText(titleForMessage(*message));
        spoken.append(m_titleLab->text());
        const auto records = message->messages();
        m_summaryLineCount = static_cast<int>(std::min<qsizetype>(records.size(), kSummaryLines));
        for (int i = 0; i < m_summaryLineCount; ++i) {
            const QBIMMessageModel& record = *records[i];
            // A record's text is a peer's: a line holds no more of it than its label shows.
            const QString line = QBBoundedText::prefix(
                QBLocalized(kSummaryFormatKey)
                    .arg(nameForAddress(record.from()),
                         QBString::getMessageTypeTip(static_cast<int>(record.type()),
                                                     record.content())),
                QBBoundedText::upTo(QBLabel::kMaxShownCharacters));
            m_summaryLabs[static_cast<size_t>(i)]->setText(line);
            spoken.append(line);
        }
    }
    // A reused view must not keep an earlier record's lines.
    for (int i = 0; i < kSummaryLines; ++i) {
        QBLabel* label = m_summaryLabs[static_cast<size_t>(i)];
        if (i >= m_summaryLineCount) {
            label->setText(QString());
        }
        label->setVisible(i < m_summaryLineCount);
    }
    setAccessibleName(spoken.join(u'\n'));
    // A view sized while hidden has not been told yet.
    layoutRows();
}

void QBIMBubbleMergeView::setMergeLayout(const QBIMConversationMergeCellViewLayoutModel& layout) {
    // The frame's width is 0 for content-sized bubbles: no minimum then.
    m_minimumRowWidth = std::max(0.0, layout.mergeViewFrame().width() - kRowInset);
    layoutRows();
}

void QBIMBubbleMergeView::layoutRows() {
    const int rowWidth = std::max(width(), static_cast<int>(std::ceil(m_minimumRowWidth)));
    const int left = (width() - rowWidth) / 2;
    m_titleLab->setGeometry(left, kTitleTop, rowWidth, kRowHeight);
    for (int i = 0; i < kSummaryLines; ++i) {
        m_summaryLabs[static_cast<size_t>(i)]->setGeometry(left, kTitleTop + kRowStep * (i + 1),
                                                           rowWidth, kRowHeight);
    }
}

void QBIMBubbleMergeView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    layoutRows();
}

void QBIMBubbleMergeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QBBaseView::mousePressEvent(event);
        return;
    }
    event->accept();
    if (m_previewBlock && m_messageModel) {
        m_previewBlock(m_messageModel);
    }
}

void QBIMBubbleMergeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click: the first one has already asked for the preview.
    event->accept();
}

QBIMBubbleMenu::Items QBIMBubbleMergeView::menuItems() {
    return messageMenuItems(this, {});
}

void QBIMBubbleMergeView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    QBIMBubbleMenu::popup(this, menuItems(), event->globalPos());
}
