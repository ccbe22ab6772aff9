#pragma once

#include <QColor>
#include <QRect>

#include <functional>
#include <memory>

#include "ui/kit/QBBaseViewController.h"

class QBHoverImageButton;
class QBIMConversationModel;
class QBIMPeerModelProtocol;
class QWidget;

// What the sidebars at the right of an open chat share: a hairline along their left edge, the
// fold button that asks the chat pane to put the sidebar away, the open conversation, and the
// two hooks through which the pane hands over the chat's peer and the background colour.
class QBIMBaseSidebarViewController : public QBBaseViewController {
    Q_OBJECT

public:
    using Block = std::function<void()>;

    static inline const QString kFoldImage = QStringLiteral("IMSidebarRight");
    static inline const QString kFoldHighlightedImage = QStringLiteral("IMSidebarRight_HL");
    static inline const QString kFoldKey = QStringLiteral("HideSidebar");
    static constexpr int kBorderWidth = 1;
    // Grey 128 at 8 %.
    static constexpr QColor kBorderColor = QColor(128, 128, 128, 20);

    explicit QBIMBaseSidebarViewController(QObject* parent = nullptr);
    ~QBIMBaseSidebarViewController() override;

    // The chat's peer: a person or a group. Nothing here.
    virtual void setupWithModel(const std::shared_ptr<QBIMPeerModelProtocol>& peer);
    // The same peer as the server has just described it: shown without asking the server
    // again. By default the same as setupWithModel.
    virtual void setupWithFetchedModel(const std::shared_ptr<QBIMPeerModelProtocol>& peer);
    // Nothing here.
    virtual void setupBackgrounColor(const QColor& color);
    // Places the fold button: as high and wide as the rectangle, its top at the rectangle's y,
    // against the left edge (the rectangle's x is not used).
    void setupFrame(const QRect& rect);

    // The fold button's action.
    void clickSidebarSplitBtn();
    void setClickFoldBlock(Block block) { m_clickFoldBlock = std::move(block); }

    const std::shared_ptr<QBIMConversationModel>& conversationModel() const {
        return m_conversationModel;
    }
    void setConversationModel(std::shared_ptr<QBIMConversationModel> conversation) {
        m_conversationModel = std::move(conversation);
    }

    // Made on first use.
    QBHoverImageButton* foldBtn();
    QWidget* borderView() const { return m_borderView; }

protected:
    void viewDidLoad() override;
    void viewDidLayout() override;

private:
    void layoutOverlay();

    QWidget* m_borderView = nullptr;
    QBHoverImageButton* m_foldBtn = nullptr;
    QRect m_foldFrame;
    std::shared_ptr<QBIMConversationModel> m_conversationModel;
    Block m_clickFoldBlock;
};
