#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <memory>
#include <utility>

#include "contacts/QBContactDataManager.h"
#include "contacts/QBContactTestWorld.h"
#include "contacts/QBEnterpriseAddressManager.h"
#include "foundation/QBNotificationCenter.h"
#include "server/QBServerAPI.h"
#include "ui/contacts/QBContactListEnvironment.h"

// The contacts pages of one account on its own storage: the directory is synced from the local
// service through the account's own data manager and built into a tree manager of its own. The
// app server's person card is answered by the test: it records each address asked for, fails
// while `failCards` is set and waits for answerHeldCards while `holdCards` is set.
struct QBContactDirectoryTestWorld {
    static inline const QString kMe = QStringLiteral("me@demo.example.com");
    // How long a test waits for the synced directory to show.
    static constexpr std::chrono::seconds kDeadline{60};

    // The seeded demo company of the local service, as its directory seed.
    static QJsonObject demoDirectory() {
        QFile file(QStringLiteral(QB_TEST_SOURCE_DIR "/stack/demo_company.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QJsonDocument::fromJson(file.readAll())
            .object()[QStringLiteral("directory")]
            .toObject();
    }

    explicit QBContactDirectoryTestWorld(QBServerAPI* api, const QString& email = kMe)
        : contacts(email, api),
          tree([this](const QBAccount&) { return contacts.context; }),
          dataManager([this] { return contacts.account; },
                      [this](const QBAccount&) { return contacts.context; }) {}

    QBContactListEnvironment environment() {
        QBContactListEnvironment env;
        env.search.account = contacts.account;
        env.search.contactManager = [this] {
            ++contactManagerUses;
            return contacts.manager();
        };
        env.search.notifications = &center;
        env.addressManager = &tree;
        env.synchronizeDirectory = [this](QBContactListEnvironment::Done success,
                                          QBContactListEnvironment::Failure failure) {
            ++syncs;
            dataManager.asyncSynchronizeEnterpriseContacts([success](const auto&) { success(); },
                                                           std::move(failure));
        };
        env.fetchContactInfo = [this](const QString& email, QBContactListEnvironment::Done success,
                                      QBContactListEnvironment::Failure failure) {
            cardsAsked.append(email);
            if (holdCards) {
                heldCards.append(std::move(success));
                return;
            }
            if (failCards) {
                failure(QBError(QStringLiteral("test"), 1, QStringLiteral("no card")));
            } else {
                success();
            }
        };
        env.refreshSettleDelay = std::chrono::milliseconds(0);
        return env;
    }

    QBContactTestWorld contacts;
    QBEnterpriseAddressManager tree;
    QBContactDataManager dataManager;
    QBNotificationCenter center;
    int syncs = 0;
    int contactManagerUses = 0;
    QStringList cardsAsked;
    bool failCards = false;
    // While set, cards are answered only by answerHeldCards: a slow server.
    bool holdCards = false;
    QList<QBContactListEnvironment::Done> heldCards;

    void answerHeldCards() {
        const QList<QBContactListEnvironment::Done> held = std::exchange(heldCards, {});
        for (const auto& answer : held) {
            answer();
        }
    }
};
