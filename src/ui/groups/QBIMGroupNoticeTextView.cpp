#include "ui/groups/QBIMGroupNoticeTextView.h"

#include <QMimeData>
#include <QPalette>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "foundation/QBBoundedText.h"
#include "foundation/QBVisibleText.h"
#include "ui/cells/QBIMEmojiText.h"
#include "ui/cells/QBIMUtility.h"
#include "ui/kit/QBLabel.h"

QBIMGroupNoticeTextView::QBIMGroupNoticeTextView(QWidget* parent) : QBTextView(parent) {
    setObjectName(QStringLiteral("QBIMGroupNoticeTextView"));
    setFont(QBLabel::systemFont(kFontSize));
    // Long notices scroll inside the fixed field.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // The window is white in every palette: the caret and selection follow it, not the desktop.
    QPalette colors = palette();
    colors.setColor(QPalette::Text, kTextColor);
    colors.setColor(QPalette::Highlight, QColor(0xB3, 0xD4, 0xFC));
    colors.setColor(QPalette::HighlightedText, Qt::black);
    setPalette(colors);
    viewport()->setPalette(colors);
    document()->setDocumentMargin(4);
    setCurrentCharFormat(plainFormat());
}

QTextCharFormat QBIMGroupNoticeTextView::plainFormat() const {
    QTextCharFormat format;
    format.setFont(QBLabel::systemFont(kFontSize));
    format.setForeground(kTextColor);
    return format;
}

void QBIMGroupNoticeTextView::setNotice(const QString& text) {
    clear();
    m_cutMarkShown = false;
    // What a message row may lay out, emoji counted as the images they become.
    const qsizetype kept = QBBoundedText::keptLength(text, QBIMUtility::rowTextLimits());
    // The rest is not kept: whatever the field gives back is what it shows.
    m_unshownLength = text.size() - kept;
    QTextCursor cursor(document());
    cursor.setCharFormat(plainFormat());
    // Cleaned as names and sheets are: a direction control cannot turn the notice round.
    QBIMEmojiText::insertText(
        cursor, QBVisibleText::withoutHidden(text.left(kept), QBVisibleText::Lines::Kept),
        plainFormat(), true);
    applyLineSpacing();
    showCutMark(isReadOnly() && isNoticeCut());
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    setCurrentCharFormat(plainFormat());
}

QString QBIMGroupNoticeTextView::noticeText() const {
    const int end = document()->characterCount() - 1 - (m_cutMarkShown ? 1 : 0);
    return QBIMEmojiText::textInRange(document(), 0, end);
}

void QBIMGroupNoticeTextView::showCutMark(bool shown) {
    if (shown == m_cutMarkShown) {
        return;
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (shown) {
        cursor.insertText(QBBoundedText::kEllipsis, plainFormat());
    } else {
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    m_cutMarkShown = shown;
}

void QBIMGroupNoticeTextView::setEditable(bool editable) {
    setReadOnly(!editable);
    // The ellipsis is for reading only: it would otherwise be edited and saved with the text.
    showCutMark(!editable && isNoticeCut());
    setTextInteractionFlags(editable ? Qt::TextEditorInteraction : Qt::TextSelectableByMouse);
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    setAcceptDrops(editable);
    // The editable field is framed, in the accent colour while it has the focus.
    setStyleSheet(editable ? QStringLiteral("QBIMGroupNoticeTextView { border: 1px solid %1; "
                                            "border-radius: 3px; background: transparent; "
                                            "color: %3; }"
                                            "QBIMGroupNoticeTextView:focus { border-color: %2; }")
                                 .arg(kBorderColor.name(), kFocusColor.name(), kTextColor.name())
                           : QString());
}

void QBIMGroupNoticeTextView::applyLineSpacing() {
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(block);
}

bool QBIMGroupNoticeTextView::canInsertFromMimeData(const QMimeData* source) const {
    return !isReadOnly() && source != nullptr && source->hasText();
}

void QBIMGroupNoticeTextView::insertFromMimeData(const QMimeData* source) {
    if (!canInsertFromMimeData(source)) {
        return;
    }
    // Only the plain text: whatever formatting came with it is left behind.
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    QBIMEmojiText::insertText(cursor, source->text(), plainFormat(), true);
    cursor.endEditBlock();
    applyLineSpacing();
    setTextCursor(cursor);
    setCurrentCharFormat(plainFormat());
}

QMimeData* QBIMGroupNoticeTextView::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    const QTextCursor cursor = textCursor();
    data->setText(
        QBIMEmojiText::textInRange(document(), cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

QVariant QBIMGroupNoticeTextView::loadResource(int type, const QUrl& name) {
    // Nothing but emoji is ever loaded: no files, no network.
    return QBIMEmojiText::emojiResource(type, name);
}
