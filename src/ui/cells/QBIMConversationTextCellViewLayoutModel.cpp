#include "ui/cells/QBIMConversationTextCellViewLayoutModel.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMTextLayout.h"
#include "ui/cells/QBIMUtility.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"

namespace {

// Addresses end at white space, an emoji, quotes and angle brackets, and at CJK and full-width
// characters (a Chinese sentence often runs straight on after an address).
const QString kAddressTail = QStringLiteral("[^\\s<>\"'\\x{FFFC}\\x{3000}-\\x{FFEF}]+");

const QRegularExpression& webPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("\\b(?:(?:https?://|mailto:)|www\\.)") + kAddressTail,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& mailPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
    return pattern;
}

// Sentence punctuation after an address belongs to the sentence; a closing bracket only when
// the address opened none.
qsizetype trimmedLength(QStringView address) {
    qsizetype length = address.size();
    static const QString trailing = QStringLiteral(".,;:!?");
    while (length > 0) {
        const QChar last = address[length - 1];
        if (trailing.contains(last)) {
            --length;
        } else if (last == QLatin1Char(')') && !address.left(length).contains(QLatin1Char('('))) {
            --length;
        } else {
            break;
        }
    }
    return length;
}

bool overlaps(const QList<QBIMAttributedText::Link>& links, qsizetype start, qsizetype end) {
    return std::any_of(links.begin(), links.end(), [&](const auto& link) {
        return start < link.start + link.length && link.start < end;
    });
}

}  // namespace

QFont QBIMConversationTextCellViewLayoutModel::templateFont() {
    static const QFont font = QBLabel::systemFont(
        QBThemeManager::sharedManager().currentTheme()->imBubbleStyle()->textSize);
    return font;
}

QBIMAttributedText QBIMConversationTextCellViewLayoutModel::linkRecognize(
    const QBIMAttributedText& text) {
    QBIMAttributedText linked = text;
    const QString& plain = text.text;
    // Most messages hold no address: two cheap looks spare both patterns.
    const bool mayHoldWeb = plain.contains(QLatin1String("://")) ||
                            plain.contains(QLatin1String("www."), Qt::CaseInsensitive) ||
                            plain.contains(QLatin1String("mailto:"), Qt::CaseInsensitive);
    auto web = mayHoldWeb ? webPattern().globalMatch(plain) : QRegularExpressionMatchIterator();
    while (mayHoldWeb && web.hasNext()) {
        const auto match = web.next();
        const qsizetype length = trimmedLength(match.capturedView());
        const QString address = plain.mid(match.capturedStart(), length);
        const bool bare = address.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
        if (length > (bare ? 4 : 0) && !address.endsWith(QLatin1String("://"))) {
            linked.links.append({match.capturedStart(), length,
                                 bare ? QStringLiteral("http://") + address : address});
        }
    }
    const bool mayHoldMail = plain.contains(QLatin1Char('@'));
    auto mail = mayHoldMail ? mailPattern().globalMatch(plain) : QRegularExpressionMatchIterator();
    while (mayHoldMail && mail.hasNext()) {
        const auto match = mail.next();
        const qsizetype length = trimmedLength(match.capturedView());
        if (!overlaps(linked.links, match.capturedStart(), match.capturedStart() + length)) {
            linked.links.append(
                {match.capturedStart(), length,
                 QStringLiteral("mailto:") + plain.mid(match.capturedStart(), length)});
        }
    }
    std::sort(linked.links.begin(), linked.links.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    return linked;
}

std::shared_ptr<QBIMConversationTextCellViewLayoutModel>
QBIMConversationTextCellViewLayoutModel::layoutModelWithMessageModel(
    const QBIMMessageModel& message, double preferedWidth) {
    auto model = std::make_shared<QBIMConversationTextCellViewLayoutModel>();
    const auto style = QBThemeManager::sharedManager().currentTheme()->imBubbleStyle();
    // A peer's megabyte is laid out only as far as a row may go; the message keeps the whole.
    QBIMAttributedText text = QBIMUtility::boundedTextWithEmoji(message.content(), templateFont(),
                                                                QColor(), kLineSpacing);
    // Measured in single precision, as the width is handed to the text container.
    const double width =
        static_cast<float>(preferedWidth - bubbleContainerViewWidthIntervalMessageModel(message));
    model->setLayoutWidth(std::max(width, QBIMTextLayout::kMinimumWidth));
    const QSizeF size = QBIMTextLayout::measure(text, model->layoutWidth());
    model->setTextViewFrame(QRectF(0, 0, std::ceil(size.width()), std::ceil(size.height())));
    model->calculateHeightMessageModel(message, size);
    const bool outgoing = model->layoutType() == kOutgoing;
    text.color = outgoing ? style->outgoingTextColor : style->incomingTextColor;
    text.linkColor = outgoing ? style->outgoingLinkColor : style->incomingLinkColor;
    model->setAttributedString(linkRecognize(text));
    return model;
}
