#include "ui/kit/QBTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPalette>
#include <QTextDocument>

#include <cmath>

QBTextView::QBTextView(QWidget* parent) : QTextEdit(parent) {
    QBTextView_commonInit();
}

void QBTextView::QBTextView_commonInit() {
    setReadOnly(true);
    followReadOnly();
    // Tab moves on to the next control, as in any form: an editable view (a message, a group
    // notice) is never a trap for the keys, and holds no tabs typed.
    setTabChangesFocus(true);
    setAcceptRichText(false);
    // Selectable with the mouse (and copied with the keyboard), without a blinking caret.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    setLineWidth(0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    setPalette(palette);
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A new text asks the layout for a new size.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

void QBTextView::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::ReadOnlyChange) {
        followReadOnly();
    }
}

void QBTextView::followReadOnly() {
    setFocusPolicy(isReadOnly() ? Qt::ClickFocus : Qt::StrongFocus);
}

QSize QBTextView::intrinsicContentSize() const {
    QTextDocument* text = document();
    const QAbstractTextDocumentLayout* layout = text->documentLayout();
    if (layout == nullptr) {
        return {0, 0};
    }
    // The ideal width completes the layout first; the size is then that of the whole text. The
    // widest line, not the wrap width, is the width: a short text makes a narrow view.
    const double width = text->idealWidth();
    const QSizeF size = layout->documentSize();
    return {static_cast<int>(std::ceil(std::min(width, size.width()))),
            static_cast<int>(std::ceil(size.height()))};
}

QSize QBTextView::sizeHint() const {
    return intrinsicContentSize();
}

QSize QBTextView::minimumSizeHint() const {
    return {0, intrinsicContentSize().height()};
}
