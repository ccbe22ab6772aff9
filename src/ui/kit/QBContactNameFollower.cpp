#include "ui/kit/QBContactNameFollower.h"

#include <QObject>

#include "model/contacts/QBContactModel.h"

QBContactNameFollower::QBContactNameFollower(QObject* owner) : m_owner(owner) {}

QBContactNameFollower::~QBContactNameFollower() {
    stop();
}

void QBContactNameFollower::follow(const std::shared_ptr<QBContactModel>& contact,
                                   std::function<void()> refresh) {
    stop();
    m_contact = contact;
    if (!contact || !m_owner || !refresh) {
        return;
    }
    // Names may change on a worker thread (the directory is stored there): the owner's context
    // brings the refresh to the owner's thread.
    m_connection = QObject::connect(contact.get(), &QBContactModel::displayNameChanged, m_owner,
                                    std::move(refresh));
}

void QBContactNameFollower::stop() {
    if (m_connection) {
        QObject::disconnect(m_connection);
    }
    m_connection = {};
    m_contact.reset();
}
