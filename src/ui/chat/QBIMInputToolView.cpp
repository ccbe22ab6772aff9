/*
 * Builds a row of five icon buttons, places them by hand and forwards their clicks to callbacks
 * the owner sets. Construction creates and connects the buttons but gives them no position;
 * setType and resizeEvent lead to layoutButtons, which works the places out from the left. Each
 * button after the first is placed from its left neighbour, so the emoji button's geometry drives
 * the whole row. A click travels from QAbstractButton::clicked to a click method and from there
 * through run to the stored block.
 */
#include "ui/chat/QBIMInputToolView.h"

#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

namespace {

// A button whose block is not set does nothing when clicked; calling an empty std::function would
// throw std::bad_function_call.
void run(const QBIMInputToolView::ClickBlock& block) {
    if (block) {
        block();
    }
}

}  // namespace

QBIMInputToolView::QBIMInputToolView(QWidget* parent) : QBBaseView(parent) {
    QBIMInputToolView_commonInit();
}

void QBIMInputToolView::QBIMInputToolView_commonInit() {
    // The owner paints it again with the chat's colour; until then it does not look unfinished.
    QBViewExtension::setBackgroundColor(this, QBThemeManager::sharedManager()
                                                  .currentTheme()
                                                  ->imConversationStyle()
                                                  ->conversationBackground);
    m_emojiBtn = makeButton(QStringLiteral("IMEmoji"), QStringLiteral("IMEmoji_MouseEntered"),
                            kExpressionKey);
    m_jitterBtn =
        makeButton(QStringLiteral("IMJitter"), QStringLiteral("IMJitter_MouseEntered"), kJitterKey);
    m_imageBtn =
        makeButton(QStringLiteral("IMImage"), QStringLiteral("IMImage_MouseEntered"), kImageKey);
    m_fileBtn =
        makeButton(QStringLiteral("IMFile"), QStringLiteral("IMFile_MouseEntered"), kFileKey);
    // The capture button shows its pressed picture under the pointer too.
    m_screenshotBtn = makeButton(QStringLiteral("IMScreenshot"), QStringLiteral("IMScreenshot_HL"),
                                 kScreenshotKey);

    connect(m_emojiBtn, &QAbstractButton::clicked, this, &QBIMInputToolView::clickEmoji);
    connect(m_jitterBtn, &QAbstractButton::clicked, this, &QBIMInputToolView::clickJitter);
    connect(m_imageBtn, &QAbstractButton::clicked, this, &QBIMInputToolView::clickImage);
    connect(m_fileBtn, &QAbstractButton::clicked, this, &QBIMInputToolView::clickFile);
    connect(m_screenshotBtn, &QAbstractButton::clicked, this, &QBIMInputToolView::clickScreenshot);
}

QBHoverImageButton* QBIMInputToolView::makeButton(const QString& image, const QString& hoverImage,
                                                  const QString& toolTipKey) {
    // The pressed picture's name is derived from the normal one: "IMFile" gives "IMFile_HL".
    auto* button =
        new QBHoverImageButton(image, image + QStringLiteral("_HL"), hoverImage, toolTipKey, this);
    button->resize(kButtonSize, kButtonSize);
    return button;
}

void QBIMInputToolView::setType(int type) {
    if (type == m_type) {
        return;
    }
    m_type = type;
    // Other kinds leave the last single or group arrangement in force, so the shake button keeps
    // its visibility through them.
    if (type == kTypeSingle || type == kTypeGroup) {
        m_imageLayoutType = type;
    }
    layoutButtons();
}

// The left button must already have its place for this pass, which is why layoutButtons works from
// left to right.
void QBIMInputToolView::placeRightOf(QBHoverImageButton* button, const QBHoverImageButton* left) {
    button->setGeometry(left->geometry().x() + left->width() + kButtonSpacing, m_emojiBtn->y(),
                        m_emojiBtn->width(), m_emojiBtn->height());
}

void QBIMInputToolView::layoutButtons() {
    if (m_type == kTypeNone) {
        return;
    }
    // In a bar 40 high the emoji button lands at x 20, y 10. With the shake button the next four
    // start at 60, 100, 140 and 180; without it the image, file and capture buttons close up to
    // 60, 100 and 140.
    m_emojiBtn->setGeometry(kButtonSpacing, (height() - kButtonSize) / 2, kButtonSize, kButtonSize);
    if (m_imageLayoutType == kTypeGroup) {
        m_jitterBtn->hide();
        placeRightOf(m_imageBtn, m_emojiBtn);
    } else if (m_imageLayoutType == kTypeSingle) {
        m_jitterBtn->show();
        placeRightOf(m_jitterBtn, m_emojiBtn);
        placeRightOf(m_imageBtn, m_jitterBtn);
    }
    placeRightOf(m_fileBtn, m_imageBtn);
    placeRightOf(m_screenshotBtn, m_fileBtn);
}

void QBIMInputToolView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    // The buttons stay centred in whatever height the owner gives the bar.
    layoutButtons();
}

QRect QBIMInputToolView::emojiButtonCenterFrame() const {
    const QRect emoji = m_emojiBtn->geometry();
    return {emoji.x(), emoji.y(), m_imageBtn->geometry().x(), emoji.height()};
}

void QBIMInputToolView::clickEmoji() {
    run(m_clickEmojiBlock);
}

void QBIMInputToolView::clickJitter() {
    run(m_clickJitterBlock);
}

void QBIMInputToolView::clickImage() {
    run(m_clickImageBlock);
}

void QBIMInputToolView::clickFile() {
    run(m_clickFileBlock);
}

void QBIMInputToolView::clickScreenshot() {
    run(m_clickScreenshotBlock);
}
