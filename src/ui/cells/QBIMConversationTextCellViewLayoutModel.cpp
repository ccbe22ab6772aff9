#include "ui/cells/QBIMConversationTextCellViewLayoutModel.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "foundation/QBBoundedText.h"
#include "foundation/QBFileManager.h"
#include "foundation/QBVisibleText.h"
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

namespace {

// Marks the addresses of the text as they stand.
QBIMAttributedText withLinksMarked(const QBIMAttributedText& text) {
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

// The text without what could disguise its addresses: inside an address every character that
// does not show (as in file names), elsewhere the direction controls. Emoji and colour runs
// keep their places; the links are to be marked again.
QBIMAttributedText withoutDisguises(const QBIMAttributedText& linked) {
    const QString& text = linked.text;
    // Where each position of the old text lands in the new one.
    QList<qsizetype> moved(text.size() + 1, 0);
    QString kept;
    kept.reserve(text.size());
    qsizetype at = 0;
    const auto keepOutside = [&](qsizetype end) {
        for (; at < end; ++at) {
            moved[at] = kept.size();
            if (!QBVisibleText::isDirectionControl(text.at(at).unicode())) {
                kept.append(text.at(at));
            }
        }
    };
    for (const auto& link : linked.links) {
        keepOutside(link.start);
        const QString address = text.mid(link.start, link.length);
        const QString visible = QBFileManager::visibleFileName(address);
        // The visible address is the old one with characters left out: positions follow it.
        qsizetype next = 0;
        for (const QChar c : address) {
            moved[at++] = kept.size() + next;
            if (next < visible.size() && visible.at(next) == c) {
                ++next;
            }
        }
        kept.append(visible);
    }
    keepOutside(text.size());
    moved[text.size()] = kept.size();

    QBIMAttributedText plain = linked;
    plain.text = kept;
    plain.links.clear();
    for (auto& emoji : plain.emoji) {
        emoji.position = moved.value(emoji.position, kept.size());
    }
    for (auto& run : plain.colorRuns) {
        const qsizetype start = moved.value(run.start, kept.size());
        run.length = moved.value(run.start + run.length, kept.size()) - start;
        run.start = start;
    }
    return plain;
}

}  // namespace

QBIMAttributedText QBIMConversationTextCellViewLayoutModel::linkRecognize(
    const QBIMAttributedText& text) {
    QBIMAttributedText linked = withLinksMarked(text);
    // Each round only shortens the text; a dropped character can join two addresses into one
    // that holds more to drop.
    while (!linked.links.isEmpty()) {
        QBIMAttributedText plain = withoutDisguises(linked);
        if (plain.text.size() == linked.text.size()) {
            break;
        }
        linked = withLinksMarked(plain);
    }
    if (!text.wholeText.isNull()) {
        // Only the start of the text is shown: an address that runs up to the cut may go on
        // past it, somewhere the person cannot see. It is no link.
        const qsizetype cut = linked.text.size() - QBBoundedText::kEllipsis.size();
        linked.links.removeIf([cut](const auto& link) { return link.start + link.length >= cut; });
    }
    return linked;
}

std::shared_ptr<QBIMConversationTextCellViewLayoutModel>
QBIMConversationTextCellViewLayoutModel::layoutModelWithMessageModel(
    const QBIMMessageModel& message, double preferedWidth) {
    auto model = std::make_shared<QBIMConversationTextCellViewLayoutModel>();
    const auto style = QBThemeManager::sharedManager().currentTheme()->imBubbleStyle();
    // Links first: the text measured is the text shown. A peer's megabyte is laid out only as
    // far as a row may go; the message keeps the whole.
    QBIMAttributedText text = linkRecognize(QBIMUtility::boundedTextWithEmoji(
        message.content(), templateFont(), QColor(), kLineSpacing));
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
    model->setAttributedString(std::move(text));
    return model;
}
