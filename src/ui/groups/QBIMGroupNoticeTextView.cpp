#include "ui/groups/QBIMGroupNoticeTextView.h"

#include <QMimeData>
#include <QPalette>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "ui/cells/QBIMEmojiText.h"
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
    QTextCursor cursor(document());
    cursor.setCharFormat(plainFormat());
    QBIMEmojiText::insertText(cursor, text, plainFormat(), true);
    applyLineSpacing();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    setCurrentCharFormat(plainFormat());
}

QString QBIMGroupNoticeTextView::noticeText() const {
    return QBIMEmojiText::text(document());
}

void QBIMGroupNoticeTextView::setEditable(bool editable) {
    setReadOnly(!editable);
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
