#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "model/contacts/QBSearchContactItem.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/shell/QBSearchEnvironment.h"

class QBContactModel;
class QBIMGroupModel;
class QBSearchAndChatView;
class QBSearchContact;
class QBSearchContentViewController;

// The base of the list panes of the master column: the search bar on top, a full-text search
// of the account's people and group chats on every change of the text, and the result list
// laid over the pane below the bar; Ctrl+F in the window puts the keys in the field. A picked
// result becomes a contact or a group handed to the subclass's callback; then the list goes
// away and the field empties.
//
// The index query runs on the thread pool, never on the main thread. Every change of the text
// starts one search; an answer for a text the field no longer holds is dropped, and a search
// that a newer one overtook before it started is skipped.
class QBBaseSearchViewController : public QBBaseViewController {
    Q_OBJECT

public:
    using ContactBlock = std::function<void(const std::shared_ptr<QBContactModel>& contact)>;
    using GroupBlock = std::function<void(const std::shared_ptr<QBIMGroupModel>& group)>;

    enum SearchType : qint32 { kSearchAll = 0, kSearchContacts = 1 };
    // People whose contacts are read ahead with a search's answer, on the pool, so the rows
    // first shown need no database read on the main thread.
    static constexpr int kPreparedContacts = 32;

    // The account current now.
    explicit QBBaseSearchViewController(QObject* parent = nullptr);
    explicit QBBaseSearchViewController(QBSearchEnvironment environment, QObject* parent = nullptr);
    ~QBBaseSearchViewController() override;

    QWidget* searchView();
    QBSearchAndChatView* searchAndChatView();
    const std::shared_ptr<QBSearchContact>& search() const { return m_environment.search; }
    const QBSearchEnvironment& environment() const { return m_environment; }
    // Made on first use.
    QBSearchContentViewController* searchContentVC();
    bool isSearchContentShown() const;

    qint32 searchType() const { return m_searchType; }
    void setSearchType(qint32 type) { m_searchType = type; }
    void setSelectedContactBlock(ContactBlock block) { m_selectedContactBlock = std::move(block); }
    void setSelectedGroupBlock(GroupBlock block) { m_selectedGroupBlock = std::move(block); }

    // A picked person or group chat opens its conversation, as every page opens one (made when
    // missing, then announced): the chat tab's lists pick this way.
    void openPickedResultsAsConversations();

    // Puts the keys in the search field, its text selected (what Ctrl+F does).
    void focusSearchField();

    void shouldHiddenChatButton();
    // What the bar's text callback runs.
    void searchTextDidChange(const QString& text);
    void searchAllWithText(const QString& text);
    void searchContactWithText(const QString& text);
    void setupSearchContentVCItems(const QList<QBSearchContactItem>& items);
    void selectedItem(const QBSearchContactItem& item);
    void showSearchContentVC();
    void hiddenSearchContentVC();

    // Searches started and answers shown or dropped, for tests and measurements.
    int searchesStarted() const { return m_searchesStarted; }
    int answersShown() const { return m_answersShown; }
    int answersDropped() const { return m_answersDropped; }

Q_SIGNALS:
    // An answer was shown (after the list was laid out).
    void searchResultShown(const QString& text, int itemCount);

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startSearch(const QString& text, bool contactsOnly);
    void didSearch(quint64 serial, const QString& text, const QList<QBSearchContactItem>& items);
    void layoutSearchContent();
    // Whether the keys are on the results: a result is held or the list has the focus. Escape
    // then leaves them (else it is left to the page).
    bool keysOnResults() const;
    // Back to the field with no result held.
    void leaveResults();

    QBSearchEnvironment m_environment;
    QPointer<QBSearchAndChatView> m_searchAndChatView;
    QPointer<QBSearchContentViewController> m_searchContentVC;
    qint32 m_searchType = kSearchAll;
    ContactBlock m_selectedContactBlock;
    GroupBlock m_selectedGroupBlock;
    // The newest search; shared with the searches on the pool, which skip themselves when
    // overtaken.
    std::shared_ptr<std::atomic<quint64>> m_latestSearch =
        std::make_shared<std::atomic<quint64>>(0);
    int m_searchesStarted = 0;
    int m_answersShown = 0;
    int m_answersDropped = 0;
};
