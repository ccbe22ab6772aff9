/*
 * Holds what contact lists share: the table in its root widget, a busy indicator and the contents
 * of a contact's row. loadTableView builds root and table, viewDidLoad colours them, and an event
 * filter on the root keeps the table filling it and the indicator centred. The table has to exist
 * before viewDidLoad runs, or no background is set.
 */
#include "ui/contacts/QBContactBaseListViewController.h"

#include <QEvent>
#include <QWidget>

#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/contacts/QBContactModel.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

QBContactBaseListViewController::QBContactBaseListViewController(
    QBContactListEnvironment environment, QObject* parent)
    : QBBaseViewController(parent), m_environment(std::move(environment)) {}

// The address is normalised before the lookup, so the keys of picked must have gone through the
// same function or a picked contact is not found. An empty address never counts as picked.
bool QBContactBaseListViewController::isPicked(const SelectedContacts& picked,
                                               const QString& address) {
    return !address.isEmpty() && picked.contains(QBString::qb_lowercaseStringAndTrim(address));
}

QBContactListCellViewItem QBContactBaseListViewController::cellItemForContact(
    const QBContactModel& contact) {
    QBContactListCellViewItem item;
    item.title = contact.displayName();
    item.subTitle = contact.account();
    item.headImageUrl = contact.headImageUrl();
    item.avatarPlaceHolder = contact.avatarPlaceHolder();
    if (!contact.quillaFlag()) {
        item.remark = QBLocalized(QBContactListCellViewItem::kNotUsingRemarkKey);
    }
    return item;
}

// Made on first use and hidden until an animation starts; isIndicatorShown and centreIndicator
// test the pointer instead, so they never create one.
QBIndicator* QBContactBaseListViewController::indicator() {
    if (!m_indicator) {
        m_indicator = new QBIndicator(view());
        m_indicator->resize(m_indicator->sizeHint());
        m_indicator->hide();
    }
    return m_indicator;
}

bool QBContactBaseListViewController::isIndicatorShown() const {
    return m_indicator && m_indicator->isAnimating();
}

void QBContactBaseListViewController::startIndicatorAnimation(QWidget* content) {
    indicator()->startAnimationInPlaceOf(content);
}

// May be called without a start before it: with no indicator made yet, the content is still shown.
void QBContactBaseListViewController::stopIndicatorAnimation(QWidget* content) {
    if (m_indicator) {
        m_indicator->stopAnimationShowing(content);
    } else if (content != nullptr) {
        content->show();
    }
}

void QBContactBaseListViewController::centreIndicator() {
    if (m_indicator) {
        m_indicator->centreInParent();
    }
}

// The root has no parent, so whoever receives it must take ownership; the table is its child and
// is deleted with it.
QWidget* QBContactBaseListViewController::loadTableView(QBTableViewDataSource* dataSource,
                                                        ExtendedTableViewDelegate* delegate) {
    auto* root = new QWidget();
    auto* table = new QBBaseTableView(root);
    table->setDataSource(dataSource);
    table->setExtendedDelegate(delegate);
    // Applies a name given before the table existed; setListName passes on later ones itself.
    table->setAccessibleName(m_listName);
    m_listTableView = table;
    root->installEventFilter(this);
    return root;
}

void QBContactBaseListViewController::setListName(const QString& name) {
    m_listName = name;
    if (m_listTableView) {
        m_listTableView->setAccessibleName(name);
    }
}

QBBaseTableView* QBContactBaseListViewController::listTableView() const {
    return m_listTableView;
}

void QBContactBaseListViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    if (!m_listTableView) {
        return;
    }
    const QColor background =
        QBThemeManager::sharedManager().currentTheme()->contactListStyle()->backgroundColor;
    QBViewExtension::setBackgroundColor(view(), background);
    m_listTableView->setBackgroundColor(background);
}

bool QBContactBaseListViewController::eventFilter(QObject* watched, QEvent* event) {
    // isViewLoaded() is tested before view() is called, so a resize arriving before the view is
    // loaded causes no layout. The event goes on to the base class in every case.
    if (event->type() == QEvent::Resize && isViewLoaded() && watched == view()) {
        if (m_listTableView) {
            m_listTableView->setGeometry(view()->rect());
        }
        centreIndicator();
    }
    return QBBaseViewController::eventFilter(watched, event);
}
