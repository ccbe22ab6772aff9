#pragma once

#include <QUrl>

#include <functional>
#include <memory>

#include "ui/cells/QBIMAttributedText.h"
#include "ui/kit/QBTextView.h"

class QMenu;
class QBIMMessageModel;

// The content of a text bubble: the row's text laid out exactly as its layout model measured it
// (the same document, width and emoji images), selectable, with its web and mail addresses as
// links. Copying gives back the emoji tokens the images stand for. The context menu copies,
// quotes, selects and recalls; the cell hands those on.
class QBIMBubbleTextView : public QBTextView {
    Q_OBJECT

public:
    using Block = std::function<void()>;
    // Opens an address in the desktop's browser or mail program (tests capture it).
    using LinkOpener = std::function<void(const QUrl& url)>;

    explicit QBIMBubbleTextView(QWidget* parent = nullptr);
    ~QBIMBubbleTextView() override;

    // The message whose text is shown; the menu acts on it. Not kept alive by the view.
    std::shared_ptr<QBIMMessageModel> message() const { return m_message.lock(); }
    void setMessage(const std::shared_ptr<QBIMMessageModel>& message) { m_message = message; }
    // Shows the text laid out at that width (whole points, as the row measured it).
    void setAttributedText(const QBIMAttributedText& text, double layoutWidth);
    const QBIMAttributedText& attributedText() const { return m_text; }

    bool isMergePreview() const { return m_isMergePreview; }
    void setIsMergePreview(bool mergePreview) { m_isMergePreview = mergePreview; }
    bool isSelect() const { return m_isSelect; }
    void setIsSelect(bool select) { m_isSelect = select; }
    void setQuoteBlock(Block block) { m_quoteBlock = std::move(block); }
    void setSelectBlock(Block block) { m_selectBlock = std::move(block); }
    void setRecallBlock(Block block) { m_recallBlock = std::move(block); }

    // The menu of the bubble as things stand: Copy (not for a voice message's stand-in text),
    // then quote, select and, for one's own message younger than two minutes, recall.
    QMenu* createMessageMenu(QWidget* parent);

    // Puts the selection, with each emoji image given back as its token, on the clipboard as
    // plain text; the whole text when nothing is selected.
    void copy();
    void quote();
    void select();
    void recall();

    // The text a part of the shown text stands for: emoji images become their tokens again.
    static QString copiedText(const QBIMAttributedText& text, qsizetype start, qsizetype length);
    // Only web and mail addresses open: http, https and mailto.
    static bool canOpenLink(const QUrl& url);
    static void setLinkOpenerForTesting(LinkOpener opener);
    // The link under a point of the view; empty when none.
    QString linkAt(const QPoint& position) const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void QBIMBubbleTextView_commonInit();
    QString selectedOrAllText() const;

    std::weak_ptr<QBIMMessageModel> m_message;
    QBIMAttributedText m_text;
    // Parented to the view, so it outlives the text control that points at it.
    QTextDocument* m_document = nullptr;
    Block m_quoteBlock;
    Block m_selectBlock;
    Block m_recallBlock;
    // The link the left button went down on; opened when it comes up there without a drag.
    QString m_pressedLink;
    bool m_isMergePreview = false;
    bool m_isSelect = false;
};
