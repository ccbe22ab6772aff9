/*
 * Builds an account on a database in a temporary folder and fills it with conversations whose
 * names, unread counts, pins and mutes follow from the index alone, so only the times differ
 * between runs. The constructor opens the database queue, hands it to the account's data as a
 * service, then makes and updates the conversations through the manager while keeping tallies. The
 * two environment methods lend that same data to the pages. storeTexts() writes straight to the
 * message table and only reads the conversation it is given.
 */
#include "QBBenchChatWorld.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#include "contacts/QBContactManager.h"
#include "contacts/QBSearchContact.h"
#include "foundation/QBDate.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMTextModel.h"
#include "storage/QBAccountDatabase.h"
#include "storage/QBIMMessageTable.h"
#include "storage/QBSearchContactTable.h"

namespace {

using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

constexpr int kPinnedEvery = 101;  // 20 pinned in 2,000, people and groups
constexpr qint64 kSyncRun = 4242;  // the stored texts' sync run

const QStringList kSurnames{"安", "白", "陈", "丁", "欧阳", "方", "高", "黄", "江", "孔",
                            "李", "马", "倪", "潘", "钱",   "任", "孙", "唐", "王", "徐"};
const QStringList kGivenNames{"伟",   "芳",   "娜",   "敏",   "静",   "丽",   "强",  "磊",
                              "秀英", "子涵", "浩然", "思远", "雨萱", "宇航", "梓萌"};
const QStringList kFirstNames{"Alice", "Bruno",  "Carmen", "David", "Emma",  "Farid", "Grace",
                              "Hugo",  "Ingrid", "Jonas",  "Kenji", "Laura", "Mateo", "Nora"};
const QStringList kLastNames{"Martin", "Schmidt", "García", "Rossi",    "Nakamura", "Okafor",
                             "Dubois", "Novak",   "Silva",  "Kowalski", "Andersen", "Müller"};
const QStringList kGroupNames{"研发中心 %1",      "Quarterly planning %1", "产品设计评审 %1",
                              "Release train %1", "华东区域销售 %1",       "Support on call %1"};
const QStringList kTexts{"明天上午十点的评审会议改到三楼大会议室，请大家提前准备好材料",
                         "Sounds good, see you there",
                         "[图片]",
                         "好的，收到",
                         "Could you send me the latest build notes before the call?",
                         "周报已经发到邮箱了，麻烦查收一下",
                         "[文件] quarterly-report-final-v3.pdf",
                         "[表情]"};

// Two names in three Chinese, one Latin.
QString personName(int i) {
    // Dividing by different numbers makes the two name parts change at different rates, so full
    // names repeat late. For i = 8, 8 / 3 = 2 picks "Carmen" and 8 / 7 = 1 picks "Schmidt".
    if (i % 3 == 2) {
        return kFirstNames[(i / 3) % kFirstNames.size()] + QLatin1Char(' ') +
               kLastNames[(i / 7) % kLastNames.size()];
    }
    return kSurnames[i % kSurnames.size()] + kGivenNames[(i / 5) % kGivenNames.size()];
}

const QStringList kWords{
    QStringLiteral("评审"),     QStringLiteral("会议"),      QStringLiteral("下午三点"),
    QStringLiteral("材料"),     QStringLiteral("release"),   QStringLiteral("build"),
    QStringLiteral("notes"),    QStringLiteral("周报"),      QStringLiteral("please"),
    QStringLiteral("check"),    QStringLiteral("the"),       QStringLiteral("大会议室"),
    QStringLiteral("tomorrow"), QStringLiteral("好的，收到")};

// A text of about length characters: one in three all Chinese, the others mixed.
QString text(int seed, int length) {
    QString out;
    for (int w = seed; out.size() < length; ++w) {
        // The index moves on by 3 per word, and 3 shares no factor with the 14 words, so each word
        // comes up within 14 turns. The all-Chinese case relies on this: with a word count
        // divisible by 3, a seed could keep meeting the same third of the list, and the loop would
        // never end if that third were all Latin. Seed 3 skips "check" (9) and "tomorrow" (12),
        // then takes word 15 % 14 = 1.
        const QString& word = kWords[(w * 3 + seed / 5) % kWords.size()];
        if (seed % 3 == 0 && word.at(0).unicode() < 0x80) {
            continue;
        }
        out += word;
        out += QLatin1Char(' ');
    }
    // The loop stops after the word that reaches the length, so for a positive length the result
    // has between length - 1 and length + 7 characters.
    return out.trimmed();
}

}  // namespace

QBBenchChatWorld::QBBenchChatWorld(int conversations) {
    // The folder is the first member declared and therefore destroyed last, after the queue opened
    // in it.
    queue = QBAccountDatabase(QString(), folder.path()).dbQueue();
    account = std::make_shared<QBAccount>();
    account->setEmail(kAccount);
    QBIMAccountServices services;
    // The lambda keeps its own reference to the queue instead of capturing this.
    const auto database = queue;
    services.databaseQueue = [database](const QBAccount&) { return database; };
    // The API and the notification center are lent as plain pointers. Both are declared before
    // data, so they are still there when the world lets go of it.
    services.groupApi = &api;
    services.chatApi = &api;
    services.notifications = &center;
    data = QBIMAccountData::initWithAccount(account, services);
    // Read once: conversation times, pin times and the later message times all count back from
    // this one value.
    now = QBDate::now();
    const auto manager = data->conversationMgr();
    for (int i = 0; i < conversations; ++i) {
        ConversationPtr conversation;
        // Indices 3, 7, 11 and so on become groups, and i / 4 numbers them from 0: index 7 is
        // group "g-00007", named "Quarterly planning 1".
        if (i % 4 == 3) {
            auto group = std::make_shared<QBIMGroupModel>();
            group->setGroupId(QStringLiteral("g-%1").arg(i, 5, 10, QLatin1Char('0')));
            group->setGroupName(kGroupNames[(i / 4) % kGroupNames.size()].arg(i / 4));
            conversation = manager->conversationForGroup(group);
            ++groups;
        } else {
            const QString name = personName(i);
            const auto contact = QBContactModel::contactWithEmail(
                QStringLiteral("user%1@corp.example.com").arg(i, 5, 10, QLatin1Char('0')), name);
            contact->setEnterpriseUserName(name);
            conversation = manager->conversationForContact(contact);
        }
        if (!conversation) {
            std::fprintf(stderr, "conversation %d not made\n", i);
            continue;
        }
        conversation->setContent(kTexts[(i * 3 + i / 4) % kTexts.size()]);
        // From a minute ago back over about two months: today, yesterday, weekdays, dates.
        conversation->setLastMsgTime(now - 60.0 - i * 2700.0);
        // Multiples of 35 get 120 unread messages, the other multiples of 5 between 1 and 13:
        // index 70 gets 120, index 10 gets 11. The tally below counts conversations with unread
        // messages, not the messages.
        const qint64 count = i % 5 == 0 ? (i % 7 == 0 ? 120 : i % 13 + 1) : 0;
        conversation->setUnreadCount(count);
        unread += count > 0 ? 1 : 0;
        // Pins fall on 5, 106, 207 and so on, a mix of people and groups. Pin times differ by the
        // index in seconds, so no two are equal; 0 marks the rest as not pinned.
        const bool pin = i % kPinnedEvery == 5;
        conversation->setOnTopTime(pin ? now - i : 0);
        pinned += pin ? 1 : 0;
        const bool mute = i % 9 == 4;
        conversation->setIsShield(mute);
        muted += mute ? 1 : 0;
        if (!manager->updateConversation(conversation)) {
            std::fprintf(stderr, "conversation %d not stored\n", i);
        }
    }
    // The manager's reports of the rows stored, with no list to hear them.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

QBIMConversationListEnvironment QBBenchChatWorld::environment() {
    QBIMConversationListEnvironment environment;
    // The search bar on this account's database too, never the process's own.
    environment.search.account = account;
    environment.search.search =
        std::make_shared<QBSearchContact>(account, std::make_shared<QBSearchContactTable>(queue));
    // These lambdas hold shared pointers of their own, while the notification center and
    // reachability are handed out as addresses of members. The world therefore has to outlive any
    // page built on this environment.
    environment.search.contactManager = [account = account, data = data] {
        return QBContactManager(account, data->contactContext());
    };
    environment.search.groupManager = [data = data] { return data->groupMgr(); };
    environment.search.conversationManager = [data = data] { return data->conversationMgr(); };
    environment.search.notifications = &center;
    environment.data = data;
    environment.reachability = &reachability;
    environment.sendOnline = [](const QString&) {};
    return environment;
}

QBIMChatEnvironment QBBenchChatWorld::chatEnvironment() {
    QBIMChatEnvironment environment;
    environment.data = data;
    environment.reachability = &reachability;
    return environment;
}

bool QBBenchChatWorld::storeTexts(const std::shared_ptr<QBIMConversationModel>& conversation,
                                  int salt, int count) {
    QBIMMessageTable::Messages messages;
    const double newest = now - 3600;
    for (int i = 0; i < count; ++i) {
        auto message = QBIMDataModel::create<QBIMTextModel>();
        // With the same count for each call, seeds of different salts don't overlap: for a count
        // of 100, salt 1 covers 100 to 199 and salt 2 covers 200 to 299.
        const int seed = salt * count + i;
        // Eight hex digits of salt and 24 of index make a 32-character id. Storing twice with the
        // same salt would produce the same ids again.
        message->setMessageId(QStringLiteral("%1%2")
                                  .arg(salt, 8, 16, QLatin1Char('0'))
                                  .arg(i, 24, 16, QLatin1Char('0')));
        // 37 shares no factor with 290, so 290 consecutive seeds ask for each length from 10 to
        // 299 once. Seed 100 gives 3,700 % 290 = 220, a length of 230.
        message->setContent(text(seed, 10 + (seed * 37) % 290));
        const bool sent = i % 2 == 0;
        const bool group = conversation->type() == QBIMConversationType::Group;
        // Received messages have odd indices, and i % 5 over those still reaches all five members.
        const QString peer =
            group ? QStringLiteral("member%1@corp.example.com").arg(i % 5) : conversation->peerId();
        message->setFrom(sent ? QBBenchChatWorld::kAccount : peer);
        // A group message is addressed to the group whoever sent it; in a one-to-one chat the
        // receiver is the side that didn't send.
        message->setTo(sent || group ? conversation->peerId() : QBBenchChatWorld::kAccount);
        message->setIsSender(sent);
        message->setConversationType(conversation->type());
        message->setConversationId(conversation->uid());
        // Index 0 is the oldest: with a count of 100 it lies 100 minutes before newest and index
        // 99 one minute before.
        message->setTime(newest - (count - i) * 60.0);
        message->setSyncId(kSyncRun);
        messages.append(message);
    }
    return QBIMMessageTable(queue).insertModels(messages);
}
