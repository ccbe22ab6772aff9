#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>

#include <functional>
#include <utility>

#include "ui/kit/QBBaseView.h"

class QBLabel;

// The 48-point title bar at the top of chat-area pages: a centred title, an optional back
// button at the left, and beside the title an online-status icon (hidden) and a place for a
// drop-down image (empty). Pages show or hide the back button and adjust the parts themselves.
class QBIMConversationTopView : public QBBaseView {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;
    static constexpr double kTitleFontSize = 15;
    static constexpr int kTitleHeight = 20;
    // The title's width until one is set.
    static constexpr int kInitialTitleWidth = 56;
    static constexpr int kBackLeft = 10;
    static constexpr int kBackWidth = 56;
    static constexpr int kBackHeight = 28;
    static constexpr int kIconSize = 20;
    static constexpr int kIconGap = 5;

    explicit QBIMConversationTopView(QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    // Shows the title; the label takes the text's width and stays centred, within what the back
    // button (when shown) and the window's own buttons over the bar leave free.
    void setTitle(const QString& title);

    QBLabel* titleLabel() const { return m_titleLabel; }
    QPushButton* backBtn() const { return m_backBtn; }
    QLabel* statusImageView() const { return m_statusImageView; }
    QLabel* dropdownImageView() const { return m_dropdownImageView; }

    // Run when the back button is clicked; nothing happens while none is set.
    void setBack(std::function<void()> back) { m_back = std::move(back); }

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void QBIMConversationTopView_commonInit();
    void backAction();
    void layoutParts();
    // Where the title and its icons may lie: from the first to past the last x.
    std::pair<int, int> titleSpan() const;

    QString m_title;
    int m_titleWidth = kInitialTitleWidth;
    QBLabel* m_titleLabel = nullptr;
    QPushButton* m_backBtn = nullptr;
    QLabel* m_statusImageView = nullptr;
    QLabel* m_dropdownImageView = nullptr;
    std::function<void()> m_back;
};
