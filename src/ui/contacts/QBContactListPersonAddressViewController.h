#pragma once

#include <QList>

#include <memory>

#include "ui/contacts/QBContactSectionListViewController.h"

// The personal address book: every personal contact of the account in sections by the first
// letter of the name in pinyin, "#" (first) for names that give none. The contacts are read
// and sorted on the thread pool each time the page is shown, so a contact added meanwhile
// appears and the main thread never waits on the database.
class QBContactListPersonAddressViewController : public QBContactSectionListViewController {
    Q_OBJECT

public:
    static inline const QString kNoLetterKey = QStringLiteral("#");

    explicit QBContactListPersonAddressViewController(QBContactListEnvironment environment,
                                                      QObject* parent = nullptr);

    // Reads the contacts again; contactsDidLoad is emitted once they are shown.
    void reloadContacts();
    bool isLoading() const { return m_loading; }
    const QList<Contact>& datas() const { return m_datas; }
    // Shows these contacts now, in place of any read still under way.
    void setDatas(QList<Contact> contacts);

    // The sections of these contacts: keys in character-code order ("#" before "A"), people
    // of a key by address.
    static SectionModel sectionsForContacts(const QList<Contact>& contacts);

Q_SIGNALS:
    void contactsDidLoad();

protected:
    void viewDidLoad() override;

private:
    QList<Contact> m_datas;
    quint64 m_generation = 0;
    bool m_loading = false;
};
