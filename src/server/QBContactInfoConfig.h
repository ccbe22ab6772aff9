#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <memory>
#include <optional>

class QBContactModel;

// Personal contacts made from a contact-sync reply: one new, unstored contact per person.
class QBContactInfoConfig {
public:
    QBContactInfoConfig() = default;
    // From the reply's "data" and "ts".
    explicit QBContactInfoConfig(const QJsonObject& reply);

    // One contact per object of the list, each stamped with the sync time; nullopt for a
    // missing, null, non-list or empty list. Elements without an address are skipped.
    static std::optional<QList<std::shared_ptr<QBContactModel>>> infosWithContacts(
        const QJsonValue& contacts, double lastUpdateTime);

    const std::optional<QList<std::shared_ptr<QBContactModel>>>& infos() const { return m_infos; }

private:
    std::optional<QList<std::shared_ptr<QBContactModel>>> m_infos;
};
