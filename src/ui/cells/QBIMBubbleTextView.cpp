/*
 * Draws rich text from a QTextDocument and adds selecting, copying and link clicks on top.
 * setAttributedText replaces the text and its document and resets the selection, whose two ends
 * are positions in that document. Mouse and keyboard handlers move those ends through
 * setSelection, which clamps them and asks for a repaint. A press remembers the link under it, and
 * the release opens it only if nothing was selected and the same link is still there. Copying goes
 * back from the document to the attributed text, so emoji come out as their tokens.
 */
#include "ui/cells/QBIMBubbleTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

#include "foundation/QBClock.h"
#include "foundation/QBLinkPolicy.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMBubbleMenu.h"
#include "ui/cells/QBIMTextLayout.h"

namespace {

// Shared by all views; while it is empty, links go to QDesktopServices.
QBIMBubbleTextView::LinkOpener& installedOpener() {
    static QBIMBubbleTextView::LinkOpener opener;
    return opener;
}

}  // namespace

QBIMBubbleTextView::QBIMBubbleTextView(QWidget* parent) : QWidget(parent) {
    QBIMBubbleTextView_commonInit();
}

QBIMBubbleTextView::~QBIMBubbleTextView() = default;

void QBIMBubbleTextView::QBIMBubbleTextView_commonInit() {
    // A click gives the bubble the focus, so the copy shortcut reaches it and leaving clears it.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    // Without tracking, moves arrive only while a button is down, and the hand cursor over a link
    // would not appear on hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void QBIMBubbleTextView::setLinkOpenerForTesting(LinkOpener opener) {
    installedOpener() = std::move(opener);
}

void QBIMBubbleTextView::setAttributedText(const QBIMAttributedText& text, double layoutWidth) {
    m_text = text;
    m_document = QBIMTextLayout::document(text, layoutWidth);
    // Positions and link belong to the old text; a leftover position could lie past the end of a
    // shorter one.
    m_anchor = m_position = 0;
    m_selecting = false;
    m_pressedLink.clear();
    // A screen reader reads each emoji as the token it was written as, not as an object
    // character.
    setAccessibleName(copiedText(text, 0, text.text.size()));
    updateGeometry();
    update();
}

QSize QBIMBubbleTextView::sizeHint() const {
    if (!m_document) {
        return {0, 0};
    }
    const QSizeF size = QBIMTextLayout::usedSize(*m_document);
    // Rounded up, as a width of 40.2 cut to 40 could clip the last glyph.
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

void QBIMBubbleTextView::paintEvent(QPaintEvent*) {
    if (!m_document) {
        return;
    }
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(rect());
    context.palette = palette();
    context.palette.setColor(QPalette::Text, m_text.color);
    if (hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(m_document.get());
        // The first call moves both ends of the cursor, the second only the position, which leaves
        // the span between them selected.
        selection.cursor.setPosition(m_anchor);
        selection.cursor.setPosition(m_position, QTextCursor::KeepAnchor);
        selection.format.setBackground(palette().brush(QPalette::Highlight));
        selection.format.setForeground(palette().brush(QPalette::HighlightedText));
        context.selections.append(selection);
    }
    m_document->documentLayout()->draw(&painter, context);
}

int QBIMBubbleTextView::positionAt(const QPointF& point) const {
    if (!m_document) {
        return 0;
    }
    // A fuzzy hit takes the nearest character, so a drag outside the text still selects; the lower
    // bound turns a miss of -1 into 0.
    const int position = m_document->documentLayout()->hitTest(point, Qt::FuzzyHit);
    return std::max(0, position);
}

std::pair<qsizetype, qsizetype> QBIMBubbleTextView::selectedRange() const {
    // A backward drag from 9 to 4 is the range (4, 5): start first, length never negative.
    return {std::min(m_anchor, m_position), std::abs(m_position - m_anchor)};
}

void QBIMBubbleTextView::setSelection(int anchor, int position) {
    // characterCount() includes the closing paragraph separator: a text of five letters counts 6,
    // and its last valid cursor position is 5.
    const int end = m_document ? m_document->characterCount() - 1 : 0;
    anchor = std::clamp(anchor, 0, std::max(0, end));
    position = std::clamp(position, 0, std::max(0, end));
    // Compared after clamping, so mouse moves that change nothing cause no repaint.
    if (anchor == m_anchor && position == m_position) {
        return;
    }
    m_anchor = anchor;
    m_position = position;
    update();
}

void QBIMBubbleTextView::setSelectedRange(qsizetype start, qsizetype length) {
    setSelection(static_cast<int>(start), static_cast<int>(start + length));
}

void QBIMBubbleTextView::clearSelection() {
    setSelection(m_position, m_position);
}

// Emoji must be sorted by position, since one iterator runs forward beside the text. With an
// attachment character at 2 and a token :) recorded there, the text "Hi" plus that character
// copies as "Hi:)"; an attachment character without an entry is left out.
QString QBIMBubbleTextView::copiedText(const QBIMAttributedText& text, qsizetype start,
                                       qsizetype length) {
    // start is clamped first because the limit on length depends on it: 8 and 5 in a text of 10
    // give a length of 2.
    start = std::clamp<qsizetype>(start, 0, text.text.size());
    length = std::clamp<qsizetype>(length, 0, text.text.size() - start);
    QString copied;
    copied.reserve(length);
    auto emoji = text.emoji.cbegin();
    for (qsizetype i = start; i < start + length; ++i) {
        const QChar c = text.text.at(i);
        if (c != QBIMAttributedText::kAttachmentCharacter) {
            copied.append(c);
            continue;
        }
        while (emoji != text.emoji.cend() && emoji->position < i) {
            ++emoji;
        }
        if (emoji != text.emoji.cend() && emoji->position == i) {
            copied.append(emoji->token);
        }
    }
    return copied;
}

QString QBIMBubbleTextView::selectedOrAllText() const {
    const auto [start, length] = selectedRange();
    // Copying all of a text shown only in part gives the whole text.
    const bool all = !hasSelection() || (start == 0 && length >= m_text.text.size());
    // A null wholeText means there is no longer text behind this one; the null test keeps that
    // apart from an empty string.
    if (all && !m_text.wholeText.isNull()) {
        return m_text.wholeText;
    }
    if (!hasSelection()) {
        return copiedText(m_text, 0, m_text.text.size());
    }
    return copiedText(m_text, start, length);
}

void QBIMBubbleTextView::publishSelection() {
    QClipboard* clipboard = QApplication::clipboard();
    // Only platforms with a separate mouse selection clipboard, such as X11, support this; the
    // ordinary clipboard is left alone.
    if (hasSelection() && clipboard->supportsSelection()) {
        const auto [start, length] = selectedRange();
        clipboard->setText(copiedText(m_text, start, length), QClipboard::Selection);
    }
}

void QBIMBubbleTextView::copy() {
    QApplication::clipboard()->setText(selectedOrAllText());
}

QMenu* QBIMBubbleTextView::createMessageMenu(QWidget* parent) {
    const auto message = boundMessage();
    // A voice message's stand-in text is nothing to copy.
    QBIMBubbleMenu::Action copying;
    // Without a bound message the text can still be copied, but recall is not offered.
    if (!message || message->type() != QBIMMessageType::Voice) {
        // The text as the menu opened over it: the pooled view may show another by the click.
        const QString text = selectedOrAllText();
        copying = [text] { QApplication::clipboard()->setText(text); };
    }
    const bool recallable = message && QBIMBubbleMenu::canRecall(*message, QBClock::nowSeconds());
    return QBIMBubbleMenu::makeMenu(parent, messageMenuItems(this, copying, recallable));
}

void QBIMBubbleTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createMessageMenu(this);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void QBIMBubbleTextView::focusOutEvent(QFocusEvent* event) {
    // A menu opened over the selection keeps it: its Copy needs it.
    if (event->reason() != Qt::PopupFocusReason) {
        clearSelection();
    }
    QWidget::focusOutEvent(event);
}

void QBIMBubbleTextView::keyPressEvent(QKeyEvent* event) {
    // Without a selection the shortcut is consumed and copies nothing, unlike the menu's Copy,
    // which then takes the whole text.
    if (event == QKeySequence::Copy) {
        if (hasSelection()) {
            copy();
        }
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll && m_document) {
        setSelection(0, m_document->characterCount() - 1);
        publishSelection();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString QBIMBubbleTextView::linkAt(const QPoint& position) const {
    return m_document ? m_document->documentLayout()->anchorAt(position) : QString();
}

void QBIMBubbleTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressedLink = linkAt(event->position().toPoint());
    const int position = positionAt(event->position());
    if (event->modifiers() & Qt::ShiftModifier) {
        setSelection(m_anchor, position);
    } else {
        setSelection(position, position);
    }
    m_selecting = true;
    event->accept();
}

void QBIMBubbleTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_document) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    QTextCursor cursor(m_document.get());
    cursor.setPosition(positionAt(event->position()));
    cursor.select(QTextCursor::WordUnderCursor);
    setSelection(cursor.anchor(), cursor.position());
    publishSelection();
    // The release that ends the double click comes after this: clearing both keeps a small drag
    // from replacing the word and the release from opening a link.
    m_selecting = false;
    m_pressedLink.clear();
    event->accept();
}

void QBIMBubbleTextView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    setCursor(linkAt(point).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        setSelection(m_anchor, positionAt(event->position()));
    }
    QWidget::mouseMoveEvent(event);
}

void QBIMBubbleTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    publishSelection();
    // Taken and cleared before the checks, so no way out leaves a link for a later release.
    const QString link = m_pressedLink;
    m_pressedLink.clear();
    // A drag that selected text is not a click on the link.
    if (link.isEmpty() || hasSelection() || linkAt(event->position().toPoint()) != link) {
        return;
    }
    // Strict parsing makes a malformed link an invalid URL instead of repairing it; an empty
    // result from the policy means that nothing opens.
    const QUrl url = QBLinkPolicy::opened(QUrl(link, QUrl::StrictMode));
    if (url.isEmpty()) {
        return;
    }
    if (installedOpener()) {
        installedOpener()(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void QBIMBubbleTextView::wheelEvent(QWheelEvent* event) {
    // The bubble never scrolls: the chat does.
    event->ignore();
}
