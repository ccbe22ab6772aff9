/*
 * Keeps the list of picked contacts and shows it as a table under a header with the count.
 * Contents arrive whole through setupContacts or shrink one at a time through deleteContact; both
 * update the list, the table and the header. A cell's button leads back to deleteContact through a
 * block that holds the page and the contact weakly. The table exists only once the page is built,
 * so setupContacts and tableView() call view() first.
 */
#include "ui/contacts/QBContactSelectedViewController.h"

#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "model/contacts/QBContactModel.h"
#include "ui/contacts/QBContactSelectedCellView.h"
#include "ui/contacts/QBContactSelectedTopView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactListRowView.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

QBContactSelectedViewController::QBContactSelectedViewController(QObject* parent)
    : QBBaseViewController(parent) {}

QBContactSelectedViewController::~QBContactSelectedViewController() = default;

QWidget* QBContactSelectedViewController::loadView() {
    auto* root = new QWidget();
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topView = new QBContactSelectedTopView(root);
    m_topView->setFixedHeight(QBContactSelectedTopView::kHeight);
    m_tableView = new QBBaseTableView(root);
    // The header's text ends in a colon and a space that a screen reader should not read.
    QString name = QBLocalized(kSelectedKey).trimmed();
    // Trimming has already removed the space, so "Selected: " becomes "Selected:" and then
    // "Selected"; a full-width colon is cut as well.
    if (name.endsWith(u':') || name.endsWith(u'：')) {
        name.chop(1);
    }
    m_tableView->setAccessibleName(name);
    layout->addWidget(m_topView);
    // The header keeps its fixed height; the stretch gives the table the rest.
    layout->addWidget(m_tableView, 1);
    return root;
}

void QBContactSelectedViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    const QColor background =
        QBThemeManager::sharedManager().currentTheme()->contactListStyle()->backgroundColor;
    QBViewExtension::setBackgroundColor(view(), background);
    m_tableView->setBackgroundColor(background);
    m_tableView->setDataSource(this);
    updateHeader();
    m_tableView->reloadData();
}

QBContactSelectedTopView* QBContactSelectedViewController::topView() const {
    // Unlike tableView(), this does not build the page.
    return m_topView;
}

QBBaseTableView* QBContactSelectedViewController::tableView() {
    view();
    return m_tableView;
}

QString QBContactSelectedViewController::headerText() const {
    // With the text "Selected: ", 3 contacts and a maximum of 50 this gives "Selected: 3/50".
    return QStringLiteral("%1%2/%3")
        .arg(QBLocalized(kSelectedKey))
        .arg(m_contacts.size())
        .arg(m_maxSelectCount);
}

void QBContactSelectedViewController::updateHeader() {
    if (m_topView) {
        m_topView->titleLabel()->setText(headerText());
    }
}

void QBContactSelectedViewController::setupContacts(const Contacts& contacts) {
    view();
    m_contacts = contacts;
    // No null stays in the list, so viewForRow can dereference its contact without a test.
    m_contacts.removeIf([](const Contact& contact) { return !contact; });
    updateHeader();
    m_tableView->reloadData();
}

void QBContactSelectedViewController::deleteContactAtRow(int row) {
    if (row >= 0 && row < m_contacts.size()) {
        deleteContact(m_contacts.at(row));
    }
}

void QBContactSelectedViewController::deleteContact(const Contact& contact) {
    // Shared pointers compare by object, not by account; a contact no longer in the list is not
    // found, and the request does nothing.
    const qsizetype index = m_contacts.indexOf(contact);
    if (index < 0) {
        return;
    }
    // The list shrinks before the table is told, so a row count asked for meanwhile is already the
    // new one.
    m_contacts.removeAt(index);
    tableView()->removeRows(static_cast<int>(index));
    updateHeader();
    if (m_deleteBlock) {
        m_deleteBlock(contact->account());
    }
}

int QBContactSelectedViewController::numberOfRowsInTableView(QBBaseTableView* tableView) {
    (void)tableView;
    return static_cast<int>(m_contacts.size());
}

int QBContactSelectedViewController::heightOfRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    (void)row;
    return kRowHeight;
}

QWidget* QBContactSelectedViewController::viewForRow(QBBaseTableView* tableView, int row) {
    if (row < 0 || row >= m_contacts.size()) {
        return nullptr;
    }
    const Contact& contact = m_contacts.at(row);
    auto* cell = tableView->dequeueView<QBContactSelectedCellView>();
    cell->setupWithContact(*contact);
    // Held weakly: a row may be deleted or rebound before its button is pressed.
    const QPointer<QBContactSelectedViewController> self(this);
    const std::weak_ptr<QBContactModel> weakContact = contact;
    // The block names the contact, not the row: once row 0 is deleted, the contact of row 1 sits
    // at row 0.
    cell->setDeleteBlock([self, weakContact] {
        const Contact strong = weakContact.lock();
        if (self && strong) {
            self->deleteContact(strong);
        }
    });
    return cell;
}

QBBaseTableRowView* QBContactSelectedViewController::rowViewForRow(QBBaseTableView* tableView,
                                                                   int row) {
    (void)row;
    return tableView->dequeueView<QBContactListRowView>();
}

bool QBContactSelectedViewController::shouldSelectRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    (void)row;
    // No row is ever selected; the row's action is its delete button.
    return false;
}
