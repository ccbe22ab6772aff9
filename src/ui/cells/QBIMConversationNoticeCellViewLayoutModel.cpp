/*
 * Words the notice for a recalled message, a jitter or a received file, and measures it for its
 * row. noticeText() picks the wording by message and sender and reports whether editing again is
 * offered; the factory stores that with the text, sets an expiry where the offer is limited, and
 * derives the frame and heights. The text is measured at the stored layout width, which the cell
 * uses again to paint.
 */
#include "ui/cells/QBIMConversationNoticeCellViewLayoutModel.h"

#include <algorithm>
#include <cmath>

#include "foundation/QBBoundedName.h"
#include "foundation/QBBoundedText.h"
#include "foundation/QBClock.h"
#include "foundation/QBLocalization.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMFileACKModel.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMCellEnvironment.h"
#include "ui/cells/QBIMTextLayout.h"
#include "ui/cells/QBIMUtility.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"

namespace {

// Either mark is enough, but a message whose type is Recall gets no offer, since isRecalledText()
// also wants a text type.
bool isRecallNotice(const QBIMMessageModel& message) {
    return message.recall() || message.type() == QBIMMessageType::Recall;
}

// Only a recalled text can be written again.
bool isRecalledText(const QBIMMessageModel& message) {
    return message.recall() && (message.type() == 0 || message.type() == QBIMMessageType::Text);
}

// Names and file names come from peers: a row lays out at most the start of one.
QString senderName(const QBIMMessageModel& message) {
    // Without a contact for the sender, the address in from() stands in for the name.
    const auto contact = QBIMCellEnvironment::shared().senderContact(message.from());
    return QBBoundedName::shown(contact ? contact->displayName() : message.from());
}

QString receivedFileName(const QBIMMessageModel& message) {
    const auto* ack = dynamic_cast<const QBIMFileACKModel*>(&message);
    return ack != nullptr ? QBBoundedText::prefix(ack->fileName()) : QString();
}

}  // namespace

QFont QBIMConversationNoticeCellViewLayoutModel::templateFont() {
    // Read from the theme at the first call and kept, so a later theme change does not alter this
    // font.
    static const QFont font = QBLabel::systemFont(
        QBThemeManager::sharedManager().currentTheme()->imBubbleStyle()->tipSize);
    return font;
}

QBIMAttributedText QBIMConversationNoticeCellViewLayoutModel::noticeText(
    const QBIMMessageModel& message, double nowSeconds, bool* offersReEdit) {
    const bool own = message.from() == QBIMCellEnvironment::shared().currentAccountEmail();
    QBIMAttributedText text;
    text.font = templateFont();
    text.color = Qt::white;
    bool reEdit = false;
    // Tested before the types, so a recalled message shows the recall notice whatever it was. A
    // message that fits no branch leaves the text empty, and the cell then paints nothing.
    if (isRecallNotice(message)) {
        if (own) {
            text.text = QBLocalized(QStringLiteral("YouRecalledAMessage"));
            // Only a message in the Sent state loses its offer with time, and it does so at
            // exactly kReEditSeconds, not after it.
            const bool offerRunsOut = message.state() == QBIMMessageState::Sent &&
                                      nowSeconds - message.time() >= kReEditSeconds;
            if (isRecalledText(message) && !offerRunsOut) {
                const QString offer = QBLocalized(QStringLiteral("Recall_ReEdit"));
                text.text += QLatin1Char(' ') + offer;
                const auto tabBar =
                    QBThemeManager::sharedManager().currentTheme()->tabBarViewStyle();
                // The run is counted back from the end, so the offer must already be appended. A
                // notice of 23 characters, a space and an offer of 7 make 31, and the run starts
                // at 24.
                text.colorRuns.append(
                    {text.text.size() - offer.size(), offer.size(), tabBar->backgroundColor});
                reEdit = true;
            }
        } else {
            text.text = QBLocalized(QStringLiteral("RecalledAMessage")).arg(senderName(message));
        }
    } else if (message.type() == QBIMMessageType::Jitter) {
        text.text = own ? QBLocalized(QStringLiteral("YouJitterAMessage"))
                        : QBLocalized(QStringLiteral("JitterAMessage")).arg(senderName(message));
    } else if (message.type() == QBIMMessageType::FileACK) {
        const QString key =
            own ? QStringLiteral("YouSuccessReceived") : QStringLiteral("OtherSuccessReceived");
        // Both arguments are filled in one pass, so a %1 inside a file name is not replaced.
        text.text = QStringLiteral("%1 '%2'").arg(QBLocalized(key), receivedFileName(message));
    }
    // Names and file names come from peers: plain text, as rows lay it out.
    text.text = QBIMUtility::plainText(text.text);
    if (offersReEdit != nullptr) {
        *offersReEdit = reEdit;
    }
    return text;
}

std::shared_ptr<QBIMConversationNoticeCellViewLayoutModel>
QBIMConversationNoticeCellViewLayoutModel::layoutModelWithMessageModel(
    const QBIMMessageModel& message, double preferedWidth) {
    auto model = std::make_shared<QBIMConversationNoticeCellViewLayoutModel>();
    bool reEdit = false;
    // One reading serves both the check of the offer and its expiry, so the two cannot disagree.
    const double now = QBClock::nowSeconds();
    model->setAttributedString(noticeText(message, now, &reEdit));
    model->setOffersReEdit(reEdit);
    // In other states the offer has no time limit in noticeText(), so no expiry is set for them.
    if (reEdit && message.state() == QBIMMessageState::Sent) {
        // Laid out again without the offer once it has been shown for two minutes.
        model->setValidUntil(now + kReEditSeconds);
    }
    // The lower bound keeps the wrapping width usable when the view is very narrow or its width is
    // 0.
    model->setLayoutWidth(
        std::max<double>(static_cast<float>(preferedWidth), QBIMTextLayout::kMinimumWidth));
    const QSizeF size = QBIMTextLayout::measure(model->attributedString(), model->layoutWidth());
    // Rounded up, so the frame is not smaller than the measured text.
    model->setTextViewFrame(QRectF(0, 0, std::ceil(size.width()), std::ceil(size.height())));
    model->setHeight(std::ceil(size.height() + kBackgroundHeightOffset + kBackgroundTop +
                               kBackgroundBottom + kTimeLineHeight));
    // The height for a row shown without its time label; it is taken from the full height, which
    // must be set first.
    model->setWithoutTimeHeight(std::ceil(model->height() - kTimeLabelHeight));
    return model;
}
