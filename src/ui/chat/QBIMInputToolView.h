#pragma once

#include <QRect>
#include <QString>

#include <functional>

#include "ui/kit/QBBaseView.h"

class QBHoverImageButton;

// The row of tool buttons above the chat input: emoji, shake, image, file and screen capture,
// in that order from the left. Each button only reports its click; what follows (permission
// checks, the emoji picker, the capture) is the input area's business. The owner pins it over
// the input at kHeight, gives it the chat's background and sets the type for every
// conversation. The buttons have no place until the first setType. Main thread only.
class QBIMInputToolView : public QBBaseView {
    Q_OBJECT

public:
    using ClickBlock = std::function<void()>;

    // Layout kinds: none yet, with the shake button, without it (group chats).
    static constexpr int kTypeNone = 0;
    static constexpr int kTypeSingle = 1;
    static constexpr int kTypeGroup = 2;

    static constexpr int kHeight = 40;
    static constexpr int kButtonSize = 20;
    // From the bar's left edge to the first button, and between neighbouring buttons.
    static constexpr int kButtonSpacing = 20;

    static inline const QString kExpressionKey = QStringLiteral("Expression");
    static inline const QString kJitterKey = QStringLiteral("Jitter");
    // "Image" and "File" name message kinds ("[Image]"); the buttons say what they do.
    static inline const QString kImageKey = QStringLiteral("SendImage");
    static inline const QString kFileKey = QStringLiteral("SendFile");
    static inline const QString kScreenshotKey = QStringLiteral("Screenshot");

    explicit QBIMInputToolView(QWidget* parent = nullptr);

    int type() const { return m_type; }
    // Lays the buttons out for the kind; the kind it already has changes nothing.
    void setType(int type);

    // From the emoji button's origin to the image button's left edge, the emoji button's
    // height high (bar coordinates): what the emoji picker points at.
    QRect emojiButtonCenterFrame() const;

    void setClickEmojiBlock(ClickBlock block) { m_clickEmojiBlock = std::move(block); }
    void setClickJitterBlock(ClickBlock block) { m_clickJitterBlock = std::move(block); }
    void setClickImageBlock(ClickBlock block) { m_clickImageBlock = std::move(block); }
    void setClickFileBlock(ClickBlock block) { m_clickFileBlock = std::move(block); }
    void setClickScreenshotBlock(ClickBlock block) { m_clickScreenshotBlock = std::move(block); }

    QBHoverImageButton* emojiBtn() const { return m_emojiBtn; }
    QBHoverImageButton* jitterBtn() const { return m_jitterBtn; }
    QBHoverImageButton* imageBtn() const { return m_imageBtn; }
    QBHoverImageButton* fileBtn() const { return m_fileBtn; }
    QBHoverImageButton* screenshotBtn() const { return m_screenshotBtn; }

    // Each runs its block when one is set.
    void clickEmoji();
    void clickJitter();
    void clickImage();
    void clickFile();
    void clickScreenshot();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBIMInputToolView_commonInit();
    QBHoverImageButton* makeButton(const QString& image, const QString& hoverImage,
                                   const QString& toolTipKey);
    void layoutButtons();
    // The button at the emoji button's size and vertical centre, kButtonSpacing right of left.
    void placeRightOf(QBHoverImageButton* button, const QBHoverImageButton* left);

    int m_type = kTypeNone;
    // The last of the two kinds that place the shake and image buttons; other kinds leave them
    // where it put them.
    int m_imageLayoutType = kTypeNone;
    QBHoverImageButton* m_emojiBtn = nullptr;
    QBHoverImageButton* m_jitterBtn = nullptr;
    QBHoverImageButton* m_imageBtn = nullptr;
    QBHoverImageButton* m_fileBtn = nullptr;
    QBHoverImageButton* m_screenshotBtn = nullptr;
    ClickBlock m_clickEmojiBlock;
    ClickBlock m_clickJitterBlock;
    ClickBlock m_clickImageBlock;
    ClickBlock m_clickFileBlock;
    ClickBlock m_clickScreenshotBlock;
};
