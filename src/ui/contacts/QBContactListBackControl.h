#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

class QBHandCursorButton;
class QBLabel;
class QLabel;

// The 27-point bar under the contacts tab strip: a back arrow while a page is laid over the
// tab's own page, the title of the page shown and a refresh button on the right. The whole bar
// is a button that goes back, and does nothing while the arrow is hidden.
class QBContactListBackControl : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kHeight = 27;
    static constexpr int kArrowSize = 15;
    static constexpr int kArrowLeft = 10;
    static constexpr int kArrowToTitle = 5;
    static constexpr int kTitleHeight = 18;
    static constexpr int kRefreshWidth = 70;
    static constexpr int kRefreshHeight = 18;
    static constexpr int kRefreshRight = 10;
    static inline const QString kArrowImage = QStringLiteral("ContactBack");

    explicit QBContactListBackControl(QWidget* parent = nullptr);

    void setTitleText(const QString& text);
    const QString& titleText() const { return m_titleText; }
    void setIsHiddenBack(bool hidden);
    bool isHiddenBack() const { return m_isHiddenBack; }
    void setIsHiddenRefresh(bool hidden);
    bool isHiddenRefresh() const { return m_isHiddenRefresh; }
    void setBackBlock(std::function<void()> block) { m_backBlock = std::move(block); }
    void setRefreshBlock(std::function<void()> block) { m_refreshBlock = std::move(block); }

    // The bar's own click and the refresh button's.
    void back();
    void refresh();

    QLabel* backImageView() const { return m_backImageView; }
    QBLabel* titleLabel() const { return m_titleLabel; }
    QBHandCursorButton* refreshButton() const { return m_refreshButton; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBContactListBackControl_commonInit();
    void layoutViews();
    void updateAccessibleName();

    QString m_titleText;
    bool m_isHiddenBack = false;
    bool m_isHiddenRefresh = false;
    std::function<void()> m_backBlock;
    std::function<void()> m_refreshBlock;
    QLabel* m_backImageView = nullptr;
    QBLabel* m_titleLabel = nullptr;
    QBHandCursorButton* m_refreshButton = nullptr;
    QColor m_background;
};
