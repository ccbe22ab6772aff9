#pragma once

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>

#include "ui/kit/QBBaseView.h"

class QBSearchField;

// The 48-point bar on top of the master column's list panes: a rounded search field and, to
// its right, the new-chat button, which opens the create-chat window (new group, nobody chosen
// yet) modally.
class QBSearchAndChatView : public QBBaseView {
    Q_OBJECT

public:
    using TextBlock = std::function<void(const QString& text)>;
    using Block = std::function<void()>;

    static constexpr int kHeight = 48;
    static constexpr int kInset = 10;
    static constexpr int kChatButtonSize = 25;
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
    // Opens the create-chat window and returns at once; nothing while one it opened is open.
    void clickChatButton();
    // The window the button opened, while it is open.
    QDialog* createChatWindow() const { return m_createChatWindow; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBSearchAndChatView_commonInit();
    void layoutViews();
    void textDidChange(const QString& text);

    QBSearchField* m_searchField = nullptr;
    QPointer<QPushButton> m_chatButton;
    TextBlock m_textDidChangeBlock;
    Block m_upArrowBlock;
    Block m_downArrowBlock;
    Block m_enterBlock;
    QPointer<QDialog> m_createChatWindow;
};
