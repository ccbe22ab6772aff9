#pragma once

#include <QColor>

#include <functional>
#include <memory>

#include "ui/cells/QBIMConversationBaseCellView.h"

class QTextDocument;
class QBHandCursorButton;

// The row of a centred notice without avatar or bubble: a recalled message, a shake, a received
// file. The notice of one's own recalled text ends with an offer to edit it again, which its
// layout model keeps for a while; the table lays the row out again when the offer runs out.
class QBIMConversationNoticeCellView : public QBIMConversationBaseCellView {
    Q_OBJECT

public:
    using EditBlock = std::function<void(const QString& content)>;

    static constexpr QRgb kBackgroundColor = 0xCCCCCC;
    static constexpr double kBackgroundRadius = 5;
    // The plate's width beyond the text.
    static constexpr double kBackgroundWidthOffset = 10;

    explicit QBIMConversationNoticeCellView(QWidget* parent = nullptr);
    ~QBIMConversationNoticeCellView() override;

    static QString identifier() { return QStringLiteral("QBIMConversationNoticeCellView"); }

    void setLayoutModel(
        const std::shared_ptr<QBIMConversationBaseCellViewLayoutModel>& layoutModel) override;

    // Runs with the recalled message's content when the offer to edit it again is clicked.
    void setNoticeEditBlock(EditBlock block) { m_noticeEditBlock = std::move(block); }
    QBHandCursorButton* reEditButton() const { return m_reEditButton; }
    // The grey plate behind the text, in the cell's coordinates.
    QRectF backgroundFrame() const;
    void clickReEdit();

protected:
    void layoutParts() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void QBIMConversationNoticeCellView_commonInit();

    QBHandCursorButton* m_reEditButton = nullptr;
    EditBlock m_noticeEditBlock;
    // The notice laid out once per layout model.
    std::unique_ptr<QTextDocument> m_document;
    const void* m_documentFor = nullptr;
};
