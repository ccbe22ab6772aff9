#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include "ui/cells/QBIMAttributedText.h"
#include "ui/cells/QBIMBubbleActions.h"

class QMenu;
class QTextDocument;
class QBIMMessageModel;

// The content of a text bubble: the row's text laid out exactly as its layout model measured it
// (the same document, width and emoji images) and painted by the rows' one text layout, so
// binding a row lays its text out once. Selectable with the mouse (a double click takes a word),
// with its web and mail addresses as links; a click opens what QBLinkPolicy lets open. Copying
// gives back the emoji tokens the images stand for. The context menu copies, quotes, selects and
// recalls; the cell hands those on.
class QBIMBubbleTextView : public QWidget, public QBIMBubbleActions {
    Q_OBJECT

public:
    // Opens an address in the desktop's browser or mail program (tests capture it).
    using LinkOpener = std::function<void(const QUrl& url)>;

    explicit QBIMBubbleTextView(QWidget* parent = nullptr);
    ~QBIMBubbleTextView() override;

    // The message whose text is shown; the menu acts on it. Not kept alive by the view.
    std::shared_ptr<QBIMMessageModel> message() const { return boundMessage(); }
    void setMessage(const std::shared_ptr<QBIMMessageModel>& message) { setBoundMessage(message); }
    // Shows the text laid out at that width, as the row measured it.
    void setAttributedText(const QBIMAttributedText& text, double layoutWidth);
    const QBIMAttributedText& attributedText() const { return m_text; }
    // The laid-out text; null before any text is set.
    QTextDocument* document() const { return m_document.get(); }

    // The selected range of the shown text (start, length); length 0 when nothing is selected.
    std::pair<qsizetype, qsizetype> selectedRange() const;
    bool hasSelection() const { return m_anchor != m_position; }
    void setSelectedRange(qsizetype start, qsizetype length);
    void clearSelection();

    // The menu of the bubble as things stand: Copy (not for a voice message's stand-in text),
    // then quote, select and, for one's own message younger than two minutes, recall.
    QMenu* createMessageMenu(QWidget* parent);

    // Puts the selection, with each emoji image given back as its token, on the clipboard as
    // plain text; the whole text when nothing or all is selected (the message's whole text when
    // the bubble shows only its start).
    void copy();

    // The text a part of the shown text stands for: emoji images become their tokens again.
    static QString copiedText(const QBIMAttributedText& text, qsizetype start, qsizetype length);
    static void setLinkOpenerForTesting(LinkOpener opener);
    // The link under a point of the view; empty when none.
    QString linkAt(const QPoint& position) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void QBIMBubbleTextView_commonInit();
    // The text position under a point of the view.
    int positionAt(const QPointF& point) const;
    QString selectedOrAllText() const;
    void setSelection(int anchor, int position);
    // The selection goes to the X11 selection too, as in every text view there.
    void publishSelection();

    QBIMAttributedText m_text;
    std::unique_ptr<QTextDocument> m_document;
    // The selection runs from the anchor to the position (document positions).
    int m_anchor = 0;
    int m_position = 0;
    bool m_selecting = false;
    // The link the left button went down on; opened when it comes up there without a drag.
    QString m_pressedLink;
};
