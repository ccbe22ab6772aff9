/*
 * Connects Bob's account data to the running local service and builds the messages and forwarded
 * records that go with it. SetUp makes the download folder, the file transfer and then the account
 * data, in that order, because each is handed to the next. The static builders turn a short name,
 * a sender and a time into a model, and envelopes and jsonText turn models into the JSON that a
 * record or the service carries. A record comes in two forms: record() holds its messages inline,
 * while nested() holds only a history id, whose content seedNestedHistory puts on the service.
 */
#pragma once

// The merged-record preview against the local service: one account's IM data on the service's
// app server (no broker), a file transfer on its object store, fresh databases, and builders of
// records as a chat stores them.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "im/QBIMAccountData.h"
#include "im/QBIMFileTransfer.h"
#include "im/QBIMMessageManager.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMMergeModel.h"
#include "model/im/QBIMRecallModel.h"
#include "model/im/QBIMTextModel.h"
#include "server/QBFAliyunClient.h"
#include "server/QBObjectStoreSettings.h"
#include "server/QBServerAPI.h"
#include "server/QBStackFixture.h"
#include "storage/StorageTestDatabase.h"
#include "ui/cells/QBMergeTestSupport.h"
#include "ui/chat/QBIMChatFileActions.h"

class QBMergePreviewTestWorld : public QBStackFixture {
protected:
    using Message = std::shared_ptr<QBIMMessageModel>;
    using Conversation = std::shared_ptr<QBIMConversationModel>;

    // Bob reads; Alice is the peer. Both are known by nickname (QBMergeTest::Contacts).
    static inline const QString& kAlice = QBMergeTest::kAlice;
    static inline const QString& kBob = QBMergeTest::kBob;
    // Set on both the conversation and the outer record, so the two refer to the same
    // conversation.
    static constexpr qint64 kConversationUid = 7;
    // The time the builders count from: the nested lines lie 600 and 560 before it and the outer
    // record 3600 after it, so a record is later than what it quotes.
    static constexpr double kStart = 1765000000;
    static inline const QString kNestedHistory = QStringLiteral("h-nested");

    // The base fixture goes first because stack and api are used below and not made here. A failed
    // ASSERT leaves SetUp at once; the test body is then skipped, but TearDown still runs.
    void SetUp() override {
        QBStackFixture::SetUp();
        workDir = QBTest::makeTempDir(QStringLiteral("merge-preview"));
        downloads = QDir(workDir).filePath(QStringLiteral("Downloads"));
        ASSERT_TRUE(QDir().mkpath(downloads));
        // The static seedObject also reaches stack, so stack does not belong to one test; the
        // store is told to reset before each.
        ASSERT_TRUE(stack->objectStoreControl(QStringLiteral("reset"))
                        .value(QStringLiteral("ok"))
                        .toBool());
        transfer = std::make_unique<QBIMFileTransfer>(
            std::make_shared<QBFAliyunClient>(objectStoreSettings()), downloads);
        auto account = std::make_shared<QBAccount>();
        account->setEmail(kBob);
        QBIMAccountData::Services services;
        // Captures the fixture, so databases must outlive data. The queue is chosen by the owner's
        // email, here Bob's.
        services.databaseQueue = [this](const QBAccount& owner) {
            return databases.queueFor(owner.email());
        };
        // Both api pointers and the transfer pointer are raw, so the fixture keeps these objects
        // alive for as long as data is in use.
        services.chatApi = api.get();
        services.groupApi = api.get();
        services.fileTransfer = transfer.get();
        data = std::make_shared<QBIMAccountData>(account, services);
        conversation =
            std::make_shared<QBIMConversationModel>(kAlice, QBIMConversationType::Single);
        conversation->setUid(kConversationUid);
        conversation->setAccountEmail(kBob);
    }

    // data was given a raw pointer to api, so it is let go before the base fixture is torn down. A
    // test that still holds an environment() keeps data alive past this point.
    void TearDown() override {
        data.reset();
        QBStackFixture::TearDown();
    }

    QBIMChatFileActions::Environment environment() const {
        QBIMChatFileActions::Environment environment;
        environment.data = data;
        environment.fileTransfer = transfer.get();
        return environment;
    }

    // The bytes travel inside JSON, hence the base64. A failed ASSERT returns from this helper
    // only, and the calling test goes on.
    static void seedObject(const QString& key, const QByteArray& bytes) {
        ASSERT_TRUE(stack
                        ->objectStoreControl(QStringLiteral("objects"),
                                             {{QStringLiteral("key"), key},
                                              {QStringLiteral("data_base64"),
                                               QString::fromLatin1(bytes.toBase64())}})
                        .value(QStringLiteral("ok"))
                        .toBool());
    }

    // Message ids of the tests: 32 hex digits from a name.
    static QString mid(const QString& name) {
        // The same name gives the same id, so messages that must differ within a test need
        // different names.
        return QString::fromLatin1(
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex());
    }

    // The receiver follows from the sender: Alice writes to Bob, and any other sender writes to
    // Alice. The message type is not set here.
    template <typename Model>
    static std::shared_ptr<Model> stamped(const QString& name, const QString& from, double time) {
        auto message = std::make_shared<Model>();
        message->setMessageId(mid(name));
        message->setFrom(from);
        message->setTo(from == kAlice ? kBob : kAlice);
        message->setConversationType(QBIMConversationType::Single);
        message->setTime(time);
        return message;
    }

    static Message text(const QString& name, const QString& from, double time,
                        const QString& content) {
        auto message = stamped<QBIMTextModel>(name, from, time);
        message->setType(QBIMMessageType::Text);
        message->setContent(content);
        return message;
    }

    // The url field takes the object's key as given. The size is the caller's word and is not
    // compared with the bytes seeded under that key.
    static std::shared_ptr<QBIMFileModel> file(const QString& name, const QString& from,
                                               double time, const QString& fileName,
                                               const QString& key, quint64 size) {
        auto message = stamped<QBIMFileModel>(name, from, time);
        message->setName(fileName);
        message->setUrl(key);
        message->setSize(size);
        return message;
    }

    // The content is the id of the message named "recalled", so a test that wants the recalled
    // message present builds it under that name.
    static Message recall(const QString& name, const QString& from, double time) {
        auto message = stamped<QBIMRecallModel>(name, from, time);
        message->setContent(mid(QStringLiteral("recalled")));
        return message;
    }

    static std::shared_ptr<QBIMMergeModel> nested(const QString& name, const QString& from,
                                                  double time, const QString& historyId) {
        auto message = stamped<QBIMMergeModel>(name, from, time);
        message->setHistory_id(historyId);
        message->setChat_key(QBMergeTest::pair());
        message->setSummary(QStringLiteral("阿丽丝: 周五见"));
        return message;
    }

    static QJsonArray envelopes(const QList<Message>& messages) {
        QJsonArray array;
        for (const Message& message : messages) {
            array.append(message->toJson());
        }
        return array;
    }

    static QString jsonText(const QJsonArray& array) {
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    }

    // The users of a one-to-one record between Alice and Bob, as a record carries them.
    static QString pairUsers(const QString& aliceName = QStringLiteral("Alice"),
                             const QString& bobName = QStringLiteral("Bob")) {
        // One object in an array, with a list of names under each address: the defaults give
        // ["Alice"] for Alice and ["Bob"] for Bob.
        return jsonText(
            QJsonArray{QJsonObject{{kAlice, QJsonArray{aliceName}}, {kBob, QJsonArray{bobName}}}});
    }

    // A record Alice forwarded to Bob of these messages.
    static std::shared_ptr<QBIMMergeModel> record(const QList<Message>& messages) {
        // The id is fixed, so two records built in one test share it.
        auto message = std::make_shared<QBIMMergeModel>();
        message->setMessageId(mid(QStringLiteral("outer record")));
        message->setFrom(kAlice);
        message->setTo(kBob);
        message->setConversationType(QBIMConversationType::Single);
        message->setConversationId(kConversationUid);
        message->setTime(kStart + 3600);
        message->setChat_key(QBMergeTest::pair());
        message->setUsersJosn(pairUsers());
        message->setMessagesJson(jsonText(envelopes(messages)));
        return message;
    }

    // The service holds the nested record: two lines between Alice and Bob.
    void seedNestedHistory() {
        const QJsonArray messages = envelopes(
            {text(QStringLiteral("n1"), kAlice, kStart - 600, QStringLiteral("周五的会改到三点")),
             text(QStringLiteral("n2"), kBob, kStart - 560, QStringLiteral("OK, see you then"))});
        // pairUsers gives text, so it is parsed back here: the service gets users as a JSON array,
        // like messages, and not as a string.
        seedStack(QJsonObject{
            {"histories",
             QJsonObject{
                 {kNestedHistory,
                  QJsonObject{{"chat_key", QBMergeTest::pair()},
                              {"expire", 4102444800.0},
                              {"users", QJsonDocument::fromJson(pairUsers().toUtf8()).array()},
                              {"messages", messages}}}}}});
    }

    QBIMMessageManager messageManager() const { return data->makeMessageManager(); }

    QString workDir;
    QString downloads;
    QBStorageTest::AccountQueues databases;
    // Members are destroyed in reverse order, so the transfer goes after data, which borrows it,
    // and before databases.
    std::unique_ptr<QBIMFileTransfer> transfer;
    std::shared_ptr<QBIMAccountData> data;
    Conversation conversation;
};
