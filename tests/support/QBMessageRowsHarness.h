#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

#include <memory>

#include "ui/cells/QBIMCellEnvironment.h"
#include "ui/cells/QBIMMessageTableDataSource.h"

class QBBaseTableView;
class QBImageCache;

// Senders of the fixture chats: fixed names, no database. The own address is kOwnAddress.
class QBMessageRowsEnvironment : public QBIMCellEnvironment {
public:
    static inline const QString kOwnAddress = QStringLiteral("me@rows.example.com");

    QString currentAccountEmail() const override { return kOwnAddress; }
    Contact senderContact(const QString& email) override;
    Contact knownContact(const QString& email) override { return senderContact(email); }
    // Contacts handed out, by address.
    const QHash<QString, Contact>& contacts() const { return m_contacts; }

private:
    QHash<QString, Contact> m_contacts;
};

// A window of message rows for tests and benchmarks: a message table over fixture messages,
// in the chat's own cells, installing its own sender environment while it lives.
class QBMessageRowsHarness : public QWidget {
    Q_OBJECT

public:
    using Messages = QBIMMessageTableDataSource::Messages;

    static inline const QString kAliceAddress = QStringLiteral("alice@rows.example.com");
    static inline const QString kBobAddress = QStringLiteral("bob@rows.example.com");
    static inline const QString kCjkAddress = QStringLiteral("wang@rows.example.com");

    explicit QBMessageRowsHarness(QWidget* parent = nullptr);
    ~QBMessageRowsHarness() override;

    QBBaseTableView* table() const { return m_table; }
    QBIMMessageTableDataSource* dataSource() const { return m_dataSource; }
    QBMessageRowsEnvironment& environment() const { return *m_environment; }
    void setMessages(Messages messages);

    // One message of every kind and shape the rows know, oldest first, in a group chat (1) or a
    // one-to-one chat (0): short, long, CJK, emoji only, emoji with links, quotes, images of
    // several shapes, a file, merged records, notices, voice and an unsupported kind.
    static Messages fixtureMessages(quint64 conversationType = 1);
    // Object-store addresses for the fixture pictures' keys, and their thumbnails (drawn) in the
    // cache's disk: the rows show them as pictures a chat has shown before. Process-wide.
    static void installPictures(QBImageCache& cache);
    // A text message of that sender (one's own when it is kOwnAddress) in a group chat.
    static std::shared_ptr<QBIMMessageModel> textMessage(const QString& content,
                                                         const QString& from,
                                                         const QString& messageId);
    // count messages cycling through the fixtures, a few seconds apart, with their own ids.
    static Messages mixedChat(int count);

private:
    QBBaseTableView* m_table = nullptr;
    QBIMMessageTableDataSource* m_dataSource = nullptr;
    std::shared_ptr<QBMessageRowsEnvironment> m_environment;
};
