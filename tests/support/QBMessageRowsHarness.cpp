/*
 * Produces deterministic chat messages and shows them in a real message table. Small builders make
 * one message of a kind, stamped() adds the sender and conversation, and fixtureMessages() puts
 * them in order and gives them times and ids. mixedChat() stretches that list to a requested
 * length by copying it in a cycle. installPictures() builds the fixtures again and relies on their
 * image keys coming out the same, so that the thumbnails it stores match the rows shown later. The
 * widget publishes its sender environment before it creates the table and withdraws it on
 * destruction.
 */
#include "QBMessageRowsHarness.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "contacts/QBContactsSetup.h"
#include "foundation/QBImageCache.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMFileACKModel.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMMergeModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMModelEnvironment.h"
#include "model/im/QBIMTextModel.h"
#include "model/im/QBIMVoiceModel.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBThemeManager.h"

namespace {

// Built on the first call and shared afterwards. An address that is not listed yields an empty
// name, which senderContact() takes as a reason to set none.
const QHash<QString, QString>& senderNames() {
    static const QHash<QString, QString> names{
        {QBMessageRowsEnvironment::kOwnAddress, QStringLiteral("Me")},
        {QBMessageRowsHarness::kAliceAddress, QStringLiteral("Alice Martin")},
        {QBMessageRowsHarness::kBobAddress, QStringLiteral("Bob")},
        {QBMessageRowsHarness::kCjkAddress, QStringLiteral("王小明")},
    };
    return names;
}

std::shared_ptr<QBIMMessageModel> stamped(std::shared_ptr<QBIMMessageModel> message,
                                          const QString& from, quint64 conversationType) {
    message->setFrom(from);
    // Has to come before setTo(), which reads the flag back. A message from the own address goes
    // to Alice; one from Bob, or from Alice herself, goes to the own address, in group chats as
    // well.
    message->setIsSender(from == QBMessageRowsEnvironment::kOwnAddress);
    message->setTo(message->isSender() ? QBMessageRowsHarness::kAliceAddress
                                       : QBMessageRowsEnvironment::kOwnAddress);
    message->setConversationType(conversationType);
    message->setConversationId(7);
    return message;
}

std::shared_ptr<QBIMMessageModel> text(const QString& content) {
    auto message = std::make_shared<QBIMTextModel>();
    message->setType(QBIMMessageType::Text);
    message->setContent(content);
    return message;
}

// A picture of that declared size under an object key of its own.
std::shared_ptr<QBIMMessageModel> image(double width, double height) {
    auto message = std::make_shared<QBIMImageModel>();
    message->setImageSize(QSizeF(width, height));
    // The key depends on the size alone: 600 by 800 hashes the text "600x800". Two pictures of
    // equal size would therefore share a key and a thumbnail, and a repeated call gives the same
    // key again, which installPictures() needs.
    const QByteArray name = QStringLiteral("%1x%2").arg(width).arg(height).toUtf8();
    message->setUrl(
        QStringLiteral("image/") +
        QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Md5).toHex()));
    return message;
}

// A thumbnail: a soft gradient with a sun, in the picture's proportions.
QByteArray thumbnailBytes(const QSizeF& declared) {
    // The square stays for a picture without a declared size. Others are fitted into it, small
    // ones being enlarged: 4000x1000 becomes 240x60, 600x800 becomes 180x240 and 20x10 becomes
    // 240x120. The minimum of 8 matters for extreme strips: 4000x40 would come out 2 pixels high
    // and is raised to 8.
    QSize size(240, 240);
    if (declared.width() > 0 && declared.height() > 0) {
        size = declared.toSize().scaled(240, 240, Qt::KeepAspectRatio).expandedTo(QSize(8, 8));
    }
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x7F, 0xB2, 0xE6));
    sky.setColorAt(1, QColor(0xE8, 0xF1, 0xFA));
    painter.fillRect(picture.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF5, 0xC2, 0x42));
    // Used as the radius in both directions, so the sun spans half of the shorter edge: for a
    // 240x60 thumbnail the radius is 15 and the disc 30 pixels wide.
    const int side = std::max(2, std::min(size.width(), size.height()) / 4);
    painter.drawEllipse(QPoint(size.width() / 2, size.height() / 2), side, side);
    // Painting is finished before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

std::shared_ptr<QBIMMessageModel> merged(int entries) {
    auto message = std::make_shared<QBIMMergeModel>();
    QJsonArray records;
    for (int i = 0; i < entries; ++i) {
        auto record = std::make_shared<QBIMTextModel>();
        record->setType(QBIMMessageType::Text);
        record->setContent(QStringLiteral("Record line %1").arg(i + 1));
        record->setFrom(QBMessageRowsHarness::kAliceAddress);
        // Records lie one second apart in list order, so merged(7) runs from 1700000000 to
        // 1700000006.
        record->setTime(1700000000 + i);
        records.append(record->toJson());
    }
    message->setMessagesJson(
        QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact)));
    return message;
}

}  // namespace

QBIMCellEnvironment::Contact QBMessageRowsEnvironment::senderContact(const QString& email) {
    // A reference into the hash, so the contact assigned below is stored at once. Later requests
    // for the address return the same object, and unknown addresses get a contact too, without a
    // name.
    auto& contact = m_contacts[email];
    if (!contact) {
        contact = QBContactModel::contactWithEmail(email, QString());
        const QString name = senderNames().value(email);
        if (!name.isEmpty()) {
            contact->setEnterpriseUserName(name);
        }
    }
    return contact;
}

QBMessageRowsHarness::QBMessageRowsHarness(QWidget* parent)
    : QWidget(parent), m_environment(std::make_shared<QBMessageRowsEnvironment>()) {
    // The environment is a single shared slot, and the destructor sets it to null instead of
    // restoring an earlier one. Keep one harness alive at a time, or the first to go takes the
    // senders away from the other.
    QBIMCellEnvironment::setShared(m_environment);
    // Letter avatars, as the application draws them.
    QBContactsSetup::installAvatarProvider();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new QBBaseTableView(this);
    m_table->setAccessibleName(QStringLiteral("Messages"));
    // The colour is read once, here; nothing in this class updates it when the theme changes.
    m_table->setBackgroundColor(QBThemeManager::sharedManager()
                                    .currentTheme()
                                    ->imConversationStyle()
                                    ->conversationBackground);
    layout->addWidget(m_table);
    m_dataSource = new QBIMMessageTableDataSource(m_table, this);
    resize(720, 640);
}

QBMessageRowsHarness::~QBMessageRowsHarness() {
    QBIMCellEnvironment::setShared(nullptr);
}

void QBMessageRowsHarness::setMessages(Messages messages) {
    m_dataSource->setMessages(std::move(messages));
}

QBMessageRowsHarness::Messages QBMessageRowsHarness::fixtureMessages(quint64 conversationType) {
    const QString me = QBMessageRowsEnvironment::kOwnAddress;
    Messages messages;
    // Each fixture passes through here, so sender, receiver and conversation are set in one place.
    // Times and ids follow in the loop at the end, once the positions are known.
    auto add = [&](std::shared_ptr<QBIMMessageModel> message, const QString& from) {
        messages.append(stamped(std::move(message), from, conversationType));
    };
    add(text(QStringLiteral("Hi")), kAliceAddress);
    add(text(QStringLiteral("ok")), me);
    add(text(QStringLiteral("The build is green again. I moved the flaky broker test behind a "
                            "condition with a deadline instead of the fixed sleep, and the whole "
                            "suite now runs in eleven minutes on two cores.")),
        kBobAddress);
    add(text(QStringLiteral(
            "明天上午十点在三楼会议室开会，请大家提前准备好本季度的工作总结和下季度的"
            "计划。")),
        kCjkAddress);
    add(text(QStringLiteral("[smile][smile][thumbsup]")), me);
    add(text(QStringLiteral("Notes: https://example.com/notes?id=42[smile]mail me at "
                            "carol@example.org, or see www.example.net.")),
        kAliceAddress);
    auto quoted = text(QStringLiteral("Agreed, let's ship it."));
    quoted->setQuoteId(QStringLiteral("q-1"));
    quoted->setQuoteMessage(QStringLiteral("Bob: Can we ship on Friday?"));
    add(quoted, me);
    add(text(QStringLiteral("Line one\nLine two\n\nLine four after an empty line")), kBobAddress);
    // The four shapes are very wide, upright, tiny and without a size; the last one takes the
    // square fallback in thumbnailBytes().
    add(image(4000, 1000), kAliceAddress);
    add(image(600, 800), me);
    add(image(20, 10), kBobAddress);
    add(image(0, 0), kAliceAddress);
    auto file = std::make_shared<QBIMFileModel>();
    file->setName(QStringLiteral("Quarterly report.pdf"));
    file->setSize(1048576);
    add(file, me);
    add(merged(2), kAliceAddress);
    add(merged(7), me);
    auto recalled = text(QStringLiteral("oops"));
    recalled->setRecall(true);
    add(recalled, me);
    auto otherRecall = text(QStringLiteral("never mind"));
    otherRecall->setRecall(true);
    add(otherRecall, kBobAddress);
    auto shake = std::make_shared<QBIMMessageModel>();
    shake->setType(QBIMMessageType::Jitter);
    add(shake, kAliceAddress);
    auto ack = std::make_shared<QBIMFileACKModel>();
    ack->setFileName(QStringLiteral("Quarterly report.pdf"));
    add(ack, kAliceAddress);
    add(std::make_shared<QBIMVoiceModel>(), kBobAddress);
    auto card = std::make_shared<QBIMMessageModel>();
    card->setType(QBIMMessageType::OAMessage);
    add(card, kAliceAddress);
    auto sending = text(QStringLiteral("Sending…"));
    // State 1 goes with the row being sent and 2 with the failed one. mixedChat() sets its copies
    // back to 0.
    sending->setState(1);
    add(sending, me);
    auto failed = text(QStringLiteral("This one failed"));
    failed->setState(2);
    add(failed, me);
    // Half of the rows close enough to the one above to hide their time lines.
    double time = 1765000000;
    for (int i = 0; i < messages.size(); ++i) {
        // Even positions start a new hour, odd ones follow 20 seconds later: the first three times
        // are 1765003600, 1765003620 and 1765007220. Times and ids hang on the position, so a
        // fixture inserted in the middle renames all those after it and swaps which of them follow
        // closely.
        time += (i % 2 == 0) ? 3600 : 20;
        messages[i]->setTime(time);
        messages[i]->setMessageId(QStringLiteral("fixture-%1").arg(i));
    }
    return messages;
}

std::shared_ptr<QBIMMessageModel> QBMessageRowsHarness::textMessage(const QString& content,
                                                                    const QString& from,
                                                                    const QString& messageId) {
    // Conversation type 1 is the group chat. No time is set, so a caller that depends on order or
    // time lines has to set one.
    auto message = stamped(text(content), from, 1);
    message->setMessageId(messageId);
    return message;
}

void QBMessageRowsHarness::installPictures(QBImageCache& cache) {
    // Addresses and signer must be in place before the loop asks for thumbOssUrl(), because that
    // URL is the name the bytes are stored under.
    QBIMModelEnvironment::setObjectStoreAddresses(QStringLiteral("https://oss.rows.example.com"),
                                                  QStringLiteral("https://oss.rows.example.com"));
    QBIMModelEnvironment::setUrlSigner(
        QStringLiteral("rows"), [](const QString& key, bool thumbnail, qint64 expires) {
            // Made from the three arguments alone, so equal arguments sign equally: key
            // "image/ab", thumbnail true and expiry 100 give "image/ab-1-100".
            return QStringLiteral("%1-%2-%3").arg(key).arg(thumbnail).arg(expires);
        });
    for (const auto& message : fixtureMessages()) {
        if (const auto* picture = dynamic_cast<const QBIMImageModel*>(message.get())) {
            cache.storeEncodedData(thumbnailBytes(picture->imageSize()), picture->thumbOssUrl());
        }
    }
}

QBMessageRowsHarness::Messages QBMessageRowsHarness::mixedChat(int count) {
    const Messages fixtures = fixtureMessages(1);
    Messages messages;
    messages.reserve(count);
    double time = 1765000000;
    for (int i = 0; i < count; ++i) {
        // The fixtures repeat in order: with 23 of them, message 23 is again a copy of the first.
        // Copying is needed because the setters below would otherwise change the id and time of
        // every earlier message made from the same fixture.
        auto message =
            std::static_pointer_cast<QBIMMessageModel>(fixtures[i % fixtures.size()]->copy());
        message->setMessageId(QStringLiteral("chat-%1").arg(i));
        message->setConversationId(8);
        // Taken from the fixture explicitly, so that recalled rows stay recalled whatever copy()
        // carries over.
        message->setRecall(fixtures[i % fixtures.size()]->recall());
        message->setState(0);
        // Groups of five: a gap of 600 seconds, then four steps of 7. The first group runs from
        // 1765000600 to 1765000628, and the next begins at 1765001228.
        time += (i % 5 == 0) ? 600 : 7;
        message->setTime(time);
        messages.append(message);
    }
    return messages;
}
