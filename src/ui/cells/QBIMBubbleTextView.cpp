#include "ui/cells/QBIMBubbleTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

#include "foundation/QBClock.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMBubbleMenu.h"
#include "ui/cells/QBIMTextLayout.h"

namespace {

QBIMBubbleTextView::LinkOpener& installedOpener() {
    static QBIMBubbleTextView::LinkOpener opener;
    return opener;
}

}  // namespace

QBIMBubbleTextView::QBIMBubbleTextView(QWidget* parent) : QBTextView(parent) {
    QBIMBubbleTextView_commonInit();
}

QBIMBubbleTextView::~QBIMBubbleTextView() = default;

void QBIMBubbleTextView::QBIMBubbleTextView_commonInit() {
    // The row lays its text out at a fixed width; the view never wraps it anew.
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A click gives the bubble the focus, so the copy shortcut reaches it and leaving clears it.
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
}

void QBIMBubbleTextView::setLinkOpenerForTesting(LinkOpener opener) {
    installedOpener() = std::move(opener);
}

void QBIMBubbleTextView::setAttributedText(const QBIMAttributedText& text, double layoutWidth) {
    m_text = text;
    const int width = static_cast<int>(std::floor(layoutWidth));
    std::unique_ptr<QTextDocument> made = QBIMTextLayout::document(text, width);
    QTextDocument* document = made.release();
    document->setParent(this);
    // The control lays the document out at the view's wrap width; the same whole number of
    // points the row measured it at keeps every line where it was measured.
    setLineWrapColumnOrWidth(static_cast<int>(document->textWidth()));
    if (font() != text.font) {
        setFont(text.font);
    }
    QPalette palette = this->palette();
    if (palette.color(QPalette::Text) != text.color) {
        palette.setColor(QPalette::Text, text.color);
        setPalette(palette);
    }
    setDocument(document);
    delete m_document;
    m_document = document;
    setAccessibleName(text.text);
    m_pressedLink.clear();
}

QString QBIMBubbleTextView::copiedText(const QBIMAttributedText& text, qsizetype start,
                                       qsizetype length) {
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
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        return copiedText(m_text, 0, m_text.text.size());
    }
    return copiedText(m_text, cursor.selectionStart(),
                      cursor.selectionEnd() - cursor.selectionStart());
}

QMimeData* QBIMBubbleTextView::createMimeDataFromSelection() const {
    // The keyboard's copy and the X11 selection: plain text only, tokens for the images.
    auto* data = new QMimeData;
    const QTextCursor cursor = textCursor();
    data->setText(copiedText(m_text, cursor.selectionStart(),
                             cursor.selectionEnd() - cursor.selectionStart()));
    return data;
}

void QBIMBubbleTextView::copy() {
    QApplication::clipboard()->setText(selectedOrAllText());
}

void QBIMBubbleTextView::quote() {
    if (m_quoteBlock) {
        m_quoteBlock();
    }
}

void QBIMBubbleTextView::select() {
    if (m_selectBlock) {
        m_selectBlock();
    }
}

void QBIMBubbleTextView::recall() {
    if (m_recallBlock) {
        m_recallBlock();
    }
}

QMenu* QBIMBubbleTextView::createMessageMenu(QWidget* parent) {
    const auto message = m_message.lock();
    QBIMBubbleMenu::Items items;
    if (!message || message->type() != QBIMMessageType::Voice) {
        items.copy = [this] { copy(); };
    }
    if (QBIMBubbleMenu::offersMessageActions(m_isMergePreview, m_isSelect)) {
        items.quote = [this] { quote(); };
        items.select = [this] { select(); };
        if (message && QBIMBubbleMenu::canRecall(*message, QBClock::nowSeconds())) {
            items.recall = [this] { recall(); };
        }
    }
    return QBIMBubbleMenu::makeMenu(parent, items);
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
        QTextCursor cursor = textCursor();
        if (cursor.hasSelection()) {
            cursor.clearSelection();
            cursor.movePosition(QTextCursor::End);
            setTextCursor(cursor);
        }
    }
    QBTextView::focusOutEvent(event);
}

bool QBIMBubbleTextView::canOpenLink(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) {
        return !url.path().isEmpty();
    }
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString QBIMBubbleTextView::linkAt(const QPoint& position) const {
    return anchorAt(position);
}

void QBIMBubbleTextView::mousePressEvent(QMouseEvent* event) {
    m_pressedLink =
        event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
    QBTextView::mousePressEvent(event);
}

void QBIMBubbleTextView::mouseMoveEvent(QMouseEvent* event) {
    const bool overLink = !anchorAt(event->position().toPoint()).isEmpty();
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
    QBTextView::mouseMoveEvent(event);
}

void QBIMBubbleTextView::mouseReleaseEvent(QMouseEvent* event) {
    QBTextView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || m_pressedLink.isEmpty()) {
        return;
    }
    const QString link = m_pressedLink;
    m_pressedLink.clear();
    // A drag that selected text is not a click on the link.
    if (textCursor().hasSelection() || anchorAt(event->position().toPoint()) != link) {
        return;
    }
    const QUrl url(link, QUrl::StrictMode);
    if (!canOpenLink(url)) {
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
