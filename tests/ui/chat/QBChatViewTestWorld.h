#pragma once

// Bob's chat with alice on the local service (QBChatListTestWorld: engine a holds alice and
// carol, engine b holds bob): the rows see bob as the signed-in user, and helpers open the chat
// view, store history as a sync leaves it and read what the view shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>

#include <memory>

#include "QBChatListTestWorld.h"
#include "contacts/QBContactManager.h"
#include "foundation/QBClock.h"
#include "foundation/QBReachabilityManager.h"
#include "im/QBIMMessageManager.h"
#include "model/im/QBIMTextModel.h"
#include "ui/cells/QBIMCellEnvironment.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/kit/QBBaseTableView.h"

// The rows see bob as the signed-in user, with the senders' contacts from his engine.
class BobsCells : public QBIMCellEnvironment {
public:
    explicit BobsCells(std::shared_ptr<QBIMAccountData> data) : m_data(std::move(data)) {}
    QString currentAccountEmail() const override { return m_data->account()->email(); }
    Contact senderContact(const QString& email) override {
        Contact contact = QBContactManager(m_data->account(), m_data->contactContext())
                              .getOrCreateContactWithEmail(email, QString());
        return contact ? contact : QBIMCellEnvironment::senderContact(email);
    }
    Contact knownContact(const QString& email) override {
        return QBContactManager(m_data->account(), m_data->contactContext())
            .getContactWithEmail(email);
    }

private:
    std::shared_ptr<QBIMAccountData> m_data;
};

class QBChatViewTestWorld : public QBChatListTestWorld {
protected:
    void SetUp() override {
        QBChatListTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        reachability = std::make_unique<QBReachabilityManager>(false);
        conversation = b->conversationWith(kBob, kAlice);
        ASSERT_TRUE(conversation);
        QBIMCellEnvironment::setShared(std::make_shared<BobsCells>(b->data(kBob)));
    }

    void TearDown() override {
        chat.reset();
        QBIMCellEnvironment::setShared(nullptr);
        reachability.reset();
        QBChatListTestWorld::TearDown();
    }

    QBIMChatEnvironment bobsChatEnvironment() {
        QBIMChatEnvironment environment;
        environment.data = b->data(kBob);
        environment.reachability = reachability.get();
        return environment;
    }

    // Opens bob's chat with alice in a window of that size and waits for the server's newest.
    void openChat(QSize size = {480, 360}) {
        chat = std::make_unique<QBIMChatViewController>(bobsChatEnvironment());
        chat->view()->resize(size);
        chat->view()->show();
        chat->view()->activateWindow();
        chat->setupConversation(conversation);
        ASSERT_TRUE(eventually([&] { return !chat->isSyncing(); }));
        QCoreApplication::processEvents();
    }

    // Stores count texts from alice in bob's chat, one a minute up to an hour ago, in one sync
    // run of the server's (as a sync would have left them).
    void storeHistory(int count, qint64 syncId = 4242) {
        QBIMMessageManager messages = b->data(kBob)->makeMessageManager();
        const double newest = QBClock::nowSeconds() - 3600;
        for (int i = 0; i < count; ++i) {
            auto text = QBIMDataModel::create<QBIMTextModel>();
            text->setContent(QStringLiteral("history %1").arg(i));
            text->setFrom(kAlice);
            text->setTo(kBob);
            text->setIsSender(false);
            text->setConversationId(conversation->uid());
            text->setTime(newest - (count - i) * 60.0);
            text->setSyncId(syncId);
            ASSERT_TRUE(messages.insertMessage(*text));
        }
    }

    QStringList shownTexts() const {
        QStringList texts;
        for (const auto& message : chat->dataArray()) {
            texts << message->content();
        }
        return texts;
    }

    // A wheel turn upward over the table.
    void wheelUp() {
        QBBaseTableView* table = chat->tableView();
        const QPointF at(20, 20);
        QWheelEvent event(at, table->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(table->viewport(), &event);
    }

    std::unique_ptr<QBReachabilityManager> reachability;
    ConversationPtr conversation;
    std::unique_ptr<QBIMChatViewController> chat;
};
