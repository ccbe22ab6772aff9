#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>

#include "ui/kit/QBBaseView.h"

class QEventLoop;
class QBSearchField;

// The 48-point bar on top of the master column's list panes: a rounded search field and, to
// its right, the new-chat button, which opens the create-chat window modally. While that window
// runs, the closing of any window ends it.
class QBSearchAndChatView : public QBBaseView {
    Q_OBJECT

public:
    using TextBlock = std::function<void(const QString& text)>;
    using Block = std::function<void()>;
    // Makes the create-chat window (a top-level widget, deleted on close by its maker or here).
    using WindowFactory = std::function<QWidget*()>;

    static constexpr int kHeight = 48;
    static constexpr int kInset = 10;
    static constexpr int kChatButtonSize = 25;
    static constexpr int kCreateChatWidth = 600;
    static constexpr int kCreateChatHeight = 500;
    static inline const QString kSearchKey = QStringLiteral("Search");
    static inline const QString kNewChatKey = QStringLiteral("NewChat");
    static inline const QString kChatImage = QStringLiteral(":/images/IMAddChat.png");
    static inline const QString kChatHighlightImage = QStringLiteral(":/images/IMAddChat_HL.png");

    explicit QBSearchAndChatView(QWidget* parent = nullptr);
    ~QBSearchAndChatView() override;

    QBSearchField* searchField() const { return m_searchField; }
    // Null once removed.
    QPushButton* chatButton() const { return m_chatButton; }

    // Called on every change of the text the user makes (typing, deleting, the clear button).
    void setTextDidChangeBlock(TextBlock block) { m_textDidChangeBlock = std::move(block); }
    void setUpArrowBlock(Block block) { m_upArrowBlock = std::move(block); }
    void setDownArrowBlock(Block block) { m_downArrowBlock = std::move(block); }
    void setEnterBlock(Block block) { m_enterBlock = std::move(block); }

    // Removes the new-chat button; the field then spans the bar, 10 points from each edge.
    void shouldHiddenChatButton();
    // Empties the field; starts no search.
    void clearSearchText();
    // Opens the create-chat window modally and returns when it has ended.
    void clickChatButton();
    // What the new-chat button opens (the contacts pages install it).
    static void setCreateChatWindowFactory(WindowFactory factory);
    // True while the create-chat window runs.
    bool isRunningModal() const { return m_modalLoop != nullptr; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void QBSearchAndChatView_commonInit();
    void layoutViews();
    void textDidChange(const QString& text);
    void windowWillClose();

    QBSearchField* m_searchField = nullptr;
    QPointer<QPushButton> m_chatButton;
    TextBlock m_textDidChangeBlock;
    Block m_upArrowBlock;
    Block m_downArrowBlock;
    Block m_enterBlock;
    QEventLoop* m_modalLoop = nullptr;
};
