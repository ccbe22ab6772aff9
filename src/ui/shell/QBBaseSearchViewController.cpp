/*
 * Turns each edit of the search field into a numbered search and lays its answer over the pane,
 * below the bar. The text goes from searchTextDidChange() through startSearch() to the pool, and
 * the answer returns through didSearch(), which fills and shows the list only if the search is
 * still the current one. The counter m_latestSearch ties the two sides together: raising it makes
 * the searches before it stale. The result list is made on first need and then kept; its view has
 * a parent only while it is shown.
 */
#include "ui/shell/QBBaseSearchViewController.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

#include "contacts/QBContactManager.h"
#include "contacts/QBSearchContact.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "im/QBIMGroupManager.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMGroupModel.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBCover.h"
#include "ui/shell/QBConversationOpener.h"
#include "ui/shell/QBSearchAndChatView.h"
#include "ui/shell/QBSearchContentViewController.h"
#include "ui/shell/QBSearchField.h"

QBBaseSearchViewController::QBBaseSearchViewController(QObject* parent)
    : QBBaseSearchViewController(QBSearchEnvironment::forCurrentAccount(), parent) {}

QBBaseSearchViewController::QBBaseSearchViewController(QBSearchEnvironment environment,
                                                       QObject* parent)
    : QBBaseViewController(parent), m_environment(environment.withDefaults()) {}

// Tasks on the pool hold the counter through their own shared pointer, so they can still read it
// after the pane is gone. An answer already on its way finds the callback's QPointer null instead.
QBBaseSearchViewController::~QBBaseSearchViewController() {
    // Searches still on the pool skip their query.
    m_latestSearch->fetch_add(1);
}

// Replaces both pick callbacks, so blocks set before this call are lost. The environment is asked
// at the moment of the pick; without a conversation manager the opener is handed null.
void QBBaseSearchViewController::openPickedResultsAsConversations() {
    const QPointer<QBBaseSearchViewController> self(this);
    setSelectedContactBlock([self](const std::shared_ptr<QBContactModel>& contact) {
        if (self) {
            const QBSearchEnvironment& env = self->environment();
            QBConversationOpener::openConversationWithContact(
                env.conversationManager ? env.conversationManager() : nullptr, contact,
                env.notificationCenter());
        }
    });
    setSelectedGroupBlock([self](const std::shared_ptr<QBIMGroupModel>& group) {
        if (self) {
            const QBSearchEnvironment& env = self->environment();
            QBConversationOpener::openConversationWithGroup(
                env.conversationManager ? env.conversationManager() : nullptr, group,
                env.notificationCenter());
        }
    });
}

// Subclasses call this before adding their own widgets, because it gives the root view its layout.
void QBBaseSearchViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QWidget* root = view();
    auto* bar = new QBSearchAndChatView(root);
    bar->setFixedHeight(QBSearchAndChatView::kHeight);
    m_searchAndChatView = bar;
    const QPointer<QBBaseSearchViewController> self(this);
    // The three key blocks go through searchContentVC(), which makes the list when there is none,
    // so a key pressed before the first search meets a new list and not a null pointer.
    bar->setUpArrowBlock([self] {
        if (self) {
            self->searchContentVC()->pressUpArrowKey();
        }
    });
    bar->setDownArrowBlock([self] {
        if (self) {
            self->searchContentVC()->pressDownArrowKey();
        }
    });
    bar->setEnterBlock([self] {
        if (self) {
            self->searchContentVC()->pressEnterKey();
        }
    });
    // Subclasses add their content to this layout, below the bar.
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar, 0, Qt::AlignTop);
    bar->setTextDidChangeBlock([self](const QString& text) {
        if (self) {
            self->searchTextDidChange(text);
        }
    });
    // The results are placed by hand and not by the layout, so the root's resize and layout events
    // have to be watched. The field is watched for Escape.
    root->installEventFilter(this);
    bar->searchField()->installEventFilter(this);
    // Ctrl+F anywhere in the window reaches the field of the list pane shown.
    auto* find = new QShortcut(QKeySequence::Find, bar);
    // Qt passes over a shortcut whose parent widget is hidden, so several panes in one window can
    // each own a Ctrl+F without the key becoming ambiguous.
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [self] {
        if (self) {
            self->focusSearchField();
        }
    });
}

void QBBaseSearchViewController::focusSearchField() {
    QLineEdit* field = searchAndChatView()->searchField();
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
}

bool QBBaseSearchViewController::eventFilter(QObject* watched, QEvent* event) {
    if (isViewLoaded() && watched == view() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        layoutSearchContent();
    }
    // The type first: the field and the list also come here while they are being destroyed.
    const bool escape =
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (escape &&
        ((m_searchAndChatView && watched == m_searchAndChatView->searchField()) ||
         (m_searchContentVC && watched == m_searchContentVC->tableView())) &&
        keysOnResults()) {
        // Taken before a window's Escape (Cancel) or shortcut sees it.
        if (event->type() == QEvent::KeyPress) {
            // Qt asks with ShortcutOverride first and sends the KeyPress once that is accepted, so
            // one Escape comes here twice. Leaving the results on the first would make
            // keysOnResults() false for the second, which would then go on to the window.
            leaveResults();
        }
        event->accept();
        return true;
    }
    return QBBaseViewController::eventFilter(watched, event);
}

QWidget* QBBaseSearchViewController::searchView() {
    return searchAndChatView();
}

// The bar is made in viewDidLoad(), so the view is loaded first; callers may use the result before
// the pane was ever shown.
QBSearchAndChatView* QBBaseSearchViewController::searchAndChatView() {
    view();
    return m_searchAndChatView;
}

QBSearchContentViewController* QBBaseSearchViewController::searchContentVC() {
    if (!m_searchContentVC) {
        auto* content = new QBSearchContentViewController(m_environment, this);
        const QPointer<QBBaseSearchViewController> self(this);
        content->setSelectedItem([self](const QBSearchContactItem& item) {
            if (self) {
                self->selectedItem(item);
            }
        });
        // The field keeps the keys while Up and Down move through the results.
        content->tableView()->setKeyboardOwner(searchAndChatView()->searchField());
        // After a click the list itself may have the focus, and Escape must be caught there as
        // well.
        content->tableView()->installEventFilter(this);
        m_searchContentVC = content;
    }
    return m_searchContentVC;
}

// The parent is the shown flag: showSearchContentVC() sets it and hiddenSearchContentVC() takes it
// away. Whether the view is loaded is tested first, so that merely asking does not load it.
bool QBBaseSearchViewController::isSearchContentShown() const {
    return m_searchContentVC && m_searchContentVC->isViewLoaded() &&
           m_searchContentVC->view()->parentWidget() != nullptr;
}

void QBBaseSearchViewController::shouldHiddenChatButton() {
    searchAndChatView()->shouldHiddenChatButton();
}

// A search type other than the two known ones starts nothing and leaves the list as it is.
void QBBaseSearchViewController::searchTextDidChange(const QString& text) {
    if (QBString::isBlank(text)) {
        // Answers to earlier texts must not bring the list back.
        m_latestSearch->fetch_add(1);
        hiddenSearchContentVC();
        return;
    }
    if (m_searchType == kSearchAll) {
        searchAllWithText(text);
    } else if (m_searchType == kSearchContacts) {
        searchContactWithText(text);
    }
}

void QBBaseSearchViewController::searchAllWithText(const QString& text) {
    startSearch(text, false);
}

void QBBaseSearchViewController::searchContactWithText(const QString& text) {
    startSearch(text, true);
}

// Without a search service nothing starts and the counter stays put. The contact manager is
// fetched here, on the caller's thread, and only the fetched object travels to the pool.
void QBBaseSearchViewController::startSearch(const QString& text, bool contactsOnly) {
    if (!m_environment.search) {
        return;
    }
    ++m_searchesStarted;
    // fetch_add() returns the value before the addition, hence the + 1: a counter at 4 becomes 5
    // and this search is number 5. Number 4, if still waiting, now reads 5 and is no longer
    // wanted.
    const quint64 serial = m_latestSearch->fetch_add(1) + 1;
    QBSearchContact::Options options;
    options.isWanted = [latest = m_latestSearch, serial] { return latest->load() == serial; };
    // Reads the first people found into the contact cache while still on the pool.
    options.prepare = [manager = m_environment.contactManager()](
                          const QList<QBSearchContactItem>& items) mutable {
        // Groups are passed over without counting: among 3 groups and 40 people, the loop stops at
        // the 32nd person.
        QStringList emails;
        for (const QBSearchContactItem& item : items) {
            if (item.type() == QBSearchContactItem::kContactType) {
                emails.append(item.cid());
                if (emails.size() == kPreparedContacts) {
                    break;
                }
            }
        }
        if (!emails.isEmpty()) {
            manager.lookupContactsWithEmails(emails);
        }
    };
    const QPointer<QBBaseSearchViewController> self(this);
    m_environment.search->searchWithText(
        text, contactsOnly,
        [self, serial, text](const QList<QBSearchContactItem>& items) {
            if (self) {
                self->didSearch(serial, text, items);
            }
        },
        std::move(options));
}

// The number alone would miss a field whose text changed without raising the counter, so the text
// is compared too.
void QBBaseSearchViewController::didSearch(quint64 serial, const QString& text,
                                           const QList<QBSearchContactItem>& items) {
    // Only the answer to what the field holds now, and only the newest search's.
    if (serial != m_latestSearch->load() || searchAndChatView()->searchField()->text() != text) {
        ++m_answersDropped;
        return;
    }
    // An empty answer counts as shown too: the list is set up with no items and the signal carries
    // 0.
    ++m_answersShown;
    setupSearchContentVCItems(items);
    Q_EMIT searchResultShown(text, static_cast<int>(items.size()));
}

// The rows are set before the list appears, so it does not come up with those of an earlier
// answer.
void QBBaseSearchViewController::setupSearchContentVCItems(
    const QList<QBSearchContactItem>& items) {
    searchContentVC()->setupSearchResult(items);
    showSearchContentVC();
}

// A person's cid is used as the email address, a group's as the group id. The callback runs while
// the list is still up. If no contact or group is found, or no callback is set, the pick still
// closes the list and empties the field.
void QBBaseSearchViewController::selectedItem(const QBSearchContactItem& item) {
    if (item.type() == QBSearchContactItem::kContactType) {
        QBContactManager manager = m_environment.contactManager();
        const auto contact = manager.getOrCreateContactWithEmail(item.cid(), QString());
        if (contact && m_selectedContactBlock) {
            m_selectedContactBlock(contact);
        }
    } else if (item.type() == QBSearchContactItem::kGroupType) {
        const auto groups = m_environment.groupManager ? m_environment.groupManager() : nullptr;
        const auto group = groups ? groups->getGroupWithGroupId(item.cid()) : nullptr;
        if (group && m_selectedGroupBlock) {
            m_selectedGroupBlock(group);
        }
    }
    hiddenSearchContentVC();
    searchAndChatView()->clearSearchText();
}

void QBBaseSearchViewController::showSearchContentVC() {
    if (isSearchContentShown()) {
        return;
    }
    QWidget* content = searchContentVC()->view();
    // The list under the results is out of the keys' and a screen reader's reach meanwhile.
    QBCover::install(content);
    // The order matters: layoutSearchContent() does nothing until the view has a parent, and
    // setParent() leaves a widget hidden, so show() must follow. raise() puts it above the pane's
    // other children.
    content->setParent(view());
    layoutSearchContent();
    content->show();
    content->raise();
}

void QBBaseSearchViewController::hiddenSearchContentVC() {
    if (!isSearchContentShown()) {
        return;
    }
    QWidget* content = m_searchContentVC->view();
    // A hidden list hands the focus to the next widget of the window (a window's Cancel
    // button): the results came from the field, so the focus goes back there.
    QLineEdit* field = searchAndChatView()->searchField();
    // With no focus widget in the application this is false, and the focus stays as it is.
    if (content->isAncestorOf(QApplication::focusWidget())) {
        field->setFocus(Qt::OtherFocusReason);
    } else if (field->hasFocus() && m_searchContentVC->tableView()->selectedRow() >= 0) {
        // The arrows had a screen reader on a result; it goes back to the field it never left.
        QAccessibleEvent focused(field, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
    content->hide();
    content->setParent(nullptr);
}

// A held row is enough, because the arrows move through the results while the field keeps the
// focus. Row 0 is the first result; a negative row means none.
bool QBBaseSearchViewController::keysOnResults() const {
    if (!isSearchContentShown()) {
        return false;
    }
    const QBBaseTableView* results = m_searchContentVC->tableView();
    return results->selectedRow() >= 0 || results->hasFocus();
}

// Needs an existing result list, which keysOnResults() has established for eventFilter(). The list
// stays up and the text stays in the field.
void QBBaseSearchViewController::leaveResults() {
    QBBaseTableView* results = m_searchContentVC->tableView();
    // The keys go back to the field, and the result they were on is let go: no row stays
    // marked or reads as focused beside the field.
    results->deselectAll();
    QLineEdit* field = searchAndChatView()->searchField();
    // Setting the focus on a field that already has it does nothing in Qt, so a screen reader has
    // to be told by hand.
    if (field->hasFocus()) {
        QAccessibleEvent focused(field, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    } else {
        field->setFocus(Qt::OtherFocusReason);
    }
}

void QBBaseSearchViewController::layoutSearchContent() {
    if (!isSearchContentShown() || !m_searchAndChatView) {
        return;
    }
    // QRect::bottom() is the last row inside the bar: a bar at 0 with height 50 ends at 49, so the
    // list starts at 50 and gets 550 of a 600 high pane. A pane shorter than the bar gives height
    // 0, not a negative one.
    const int top = m_searchAndChatView->geometry().bottom() + 1;
    m_searchContentVC->view()->setGeometry(0, top, view()->width(),
                                           qMax(0, view()->height() - top));
}
