/*
 * Groups the account's personal contacts into lettered sections and hands them to the sectioned
 * list. Loading the page starts a read: the contact manager is made on the main thread, a pool
 * thread reads and sorts, and the result returns to the main thread to be shown and announced. A
 * generation number, advanced by reads and by directly set contacts, decides which result counts,
 * so a late one cannot replace newer contents.
 */
#include "ui/contacts/QBContactListPersonAddressViewController.h"

#include <QMap>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <optional>

#include "contacts/QBContactManager.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "model/contacts/QBContactModel.h"
#include "ui/contacts/QBContactListViewController.h"

QBContactListPersonAddressViewController::QBContactListPersonAddressViewController(
    QBContactListEnvironment environment, QObject* parent)
    : QBContactSectionListViewController(std::move(environment), parent) {
    // The page takes its title from the same key as the row that opens it.
    setListName(QBLocalized(QBContactListViewController::kAddressBookTitleKey));
}

void QBContactListPersonAddressViewController::viewDidLoad() {
    QBContactSectionListViewController::viewDidLoad();
    reloadContacts();
}

QBContactListPersonAddressViewController::SectionModel
QBContactListPersonAddressViewController::sectionsForContacts(const QList<Contact>& contacts) {
    // Keyed by section title; QMap orders the keys by character code, so "#" comes first.
    QMap<QString, QList<std::pair<QString, Contact>>> byKey;
    for (const Contact& contact : contacts) {
        if (!contact) {
            continue;
        }
        // The letter of the name the row shows: the stored one may come from a name the
        // contact had before (a remark, a nickname the server sent since).
        QString key = QBString::qb_pinyinFirstChar(contact->displayName());
        if (QBString::isBlank(key)) {
            key = kNoLetterKey;
        }
        byKey[key].append({contact->account(), contact});
    }
    QList<QList<Row>> datas;
    QList<QBSectionHeaderModel> headers;
    datas.reserve(byKey.size());
    headers.reserve(byKey.size());
    // Headers and rows are appended in step, so header n belongs to row list n. Names giving A, no
    // letter and A, with accounts u2, u9 and u1, become "#" with u9, then "A" with u1 and u2.
    for (auto it = byKey.begin(); it != byKey.end(); ++it) {
        auto& people = it.value();
        // Stable, so contacts with equal accounts keep their order of arrival.
        std::stable_sort(people.begin(), people.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<Row> rows;
        rows.reserve(people.size());
        for (auto& person : people) {
            rows.append(Row(std::move(person.second)));
        }
        datas.append(std::move(rows));
        headers.append(QBSectionHeaderModel(it.key(), false));
    }
    return SectionModel(std::move(datas), std::move(headers));
}

void QBContactListPersonAddressViewController::setDatas(QList<Contact> contacts) {
    // Comes before the new generation is taken: building the page runs viewDidLoad, which starts a
    // read of its own, and that read must be the older one to be dropped.
    view();
    ++m_generation;
    m_loading = false;
    SectionModel sections = sectionsForContacts(contacts);
    m_datas = std::move(contacts);
    setSectionTableViewModel(std::move(sections));
    Q_EMIT contactsDidLoad();
}

void QBContactListPersonAddressViewController::reloadContacts() {
    const quint64 generation = ++m_generation;
    m_loading = true;
    // The manager is made here: finding the account's storage is main-thread work.
    std::optional<QBContactManager> manager;
    if (environment().search.contactManager) {
        manager.emplace(environment().search.contactManager());
    }
    const QPointer<QBContactListPersonAddressViewController> self(this);
    QThreadPool::globalInstance()->start([self, generation, manager = std::move(manager)] {
        QList<Contact> contacts;
        if (manager) {
            contacts = manager->getPersonalContacts();
        }
        // Static, so the pool thread can sort without touching the page, which may be gone by now.
        SectionModel sections = sectionsForContacts(contacts);
        QBMainThread::runOnMain([self, generation, contacts = std::move(contacts),
                                 sections = std::move(sections)]() mutable {
            // A newer read overtook this one: its answer is the one to show.
            if (!self || generation != self->m_generation) {
                return;
            }
            // A stale read leaves the flag alone: if read 1 ends after read 2 began, it returns
            // above and loading stays true until 2 ends.
            self->m_loading = false;
            self->m_datas = std::move(contacts);
            self->setSectionTableViewModel(std::move(sections));
            Q_EMIT self->contactsDidLoad();
        });
    });
}
