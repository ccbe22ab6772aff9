/*
 * Checks which keys a group command reads and writes, and how that depends on the command type.
 * One table serves two directions: fixtures are read and written back, and then the same values
 * are put in through setters and must give the same JSON. A null QString means "not set"
 * throughout, as opposed to an empty text, and the helpers text and expectText carry that
 * distinction from the table to the model. The later tests pin the rules for single keys and the
 * results for malformed input.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "QBIMPayloadTestSupport.h"
#include "model/im/QBIMCommandModel.h"

namespace {

using QBIMPayloadTest::dump;
using QBIMPayloadTest::fixture;

const char* const kGroupId = "0f3e8c1a2b3c4d5e6f708192a3b4c5d6";
// The sender in every row of the table.
const char* const kLiLeiAddress = "li.lei@example.com";
// The "to" address of the invite and remove rows, and the groupOwn value of the transfer row.
const char* const kHanMeimeiAddress = "han.meimei@example.com";

// Turns nullptr into a null QString, which the model treats as not set. An empty literal would
// become an empty but set text, and the model would write it.
QString text(const char* value) {
    return value ? QString::fromUtf8(value) : QString();
}

// One command with its expected field values. The same columns are used as expectations when
// reading and as setter arguments when building, so a nullptr means "must be null" in the first
// case and "set to null" in the second.
struct CommandCase {
    const char* fixture;
    const char* writtenFixture;
    const char* messageId;
    double timeMs;
    quint64 cmd;
    const char* from;
    const char* groupId;
    const char* to;         // nullptr: not set
    const char* groupName;  // nullptr: not set
    const char* groupOwn;   // nullptr: not set
    // Signed, because -1 occurs as well as 0 and 1. Rows for commands other than Ban expect 0, the
    // value read when the key is absent.
    qint64 banStatus;
    QStringList ban;
    QStringList unban;
    const char* updateAdmin;  // nullptr: not set
};

// Both forms of the ban command are here: status -1 with lists of addresses, and status 1 without
// any list. In the last two rows the written fixture differs from the one read, because the admin
// setting changes its key on the way out and is then not found on the way in.
const CommandCase kCommandCases[] = {
    {"commands/invite.json",
     "commands/invite.json",
     "a87ff679a2f3e71d9181a67b7542122c",
     1700001000000,
     QBIMCommandType::Invite,
     kLiLeiAddress,
     kGroupId,
     kHanMeimeiAddress,
     "项目组 Project",
     nullptr,
     0,
     {},
     {},
     nullptr},
    {"commands/leave.json",
     "commands/leave.json",
     "e4c2e8edac362acab7123654b9e73432",
     1700001001000,
     QBIMCommandType::Leave,
     kLiLeiAddress,
     kGroupId,
     nullptr,
     "项目组 Project",
     nullptr,
     0,
     {},
     {},
     nullptr},
    {"commands/remove.json",
     "commands/remove.json",
     "1c383cd30b7c298ab50293adfecb7b18",
     1700001002000,
     QBIMCommandType::Remove,
     kLiLeiAddress,
     kGroupId,
     kHanMeimeiAddress,
     "项目组 Project",
     nullptr,
     0,
     {},
     {},
     nullptr},
    {"commands/rename.json",
     "commands/rename.json",
     "19ca14e7ea6328a42e0eb13d585e4c22",
     1700001003000,
     QBIMCommandType::Rename,
     kLiLeiAddress,
     kGroupId,
     nullptr,
     "New name",
     nullptr,
     0,
     {},
     {},
     nullptr},
    {"commands/dismiss.json",
     "commands/dismiss.json",
     "a5bfc9e07964f8dddeb95fc584cd965d",
     1700001004000,
     QBIMCommandType::Dismiss,
     kLiLeiAddress,
     kGroupId,
     nullptr,
     nullptr,
     nullptr,
     0,
     {},
     {},
     nullptr},
    {"commands/transfer.json",
     "commands/transfer.json",
     "a5771bce93e200c36f7cd9dfd0e5deaa",
     1700001006000,
     QBIMCommandType::Transfer,
     kLiLeiAddress,
     kGroupId,
     nullptr,
     nullptr,
     kHanMeimeiAddress,
     0,
     {},
     {},
     nullptr},
    {"commands/ban_some.json",
     "commands/ban_some.json",
     "d67d8ab4f4c10bf22aa353e27879133c",
     1700001007000,
     QBIMCommandType::Ban,
     kLiLeiAddress,
     kGroupId,
     nullptr,
     nullptr,
     nullptr,
     -1,
     {"han.meimei@example.com", "wang.fang@example.com"},
     {"zhang.san@example.com"},
     nullptr},
    {"commands/ban_all.json",
     "commands/ban_all.json",
     "d645920e395fedad7bbbed0eca3fe2e0",
     1700001007500,
     QBIMCommandType::Ban,
     kLiLeiAddress,
     kGroupId,
     nullptr,
     nullptr,
     nullptr,
     1,
     {},
     {},
     nullptr},
    {"commands/settings.json",
     "commands/settings.json",
     "3416a75f4cea9109507cacd8e2f2aefc",
     1700001008000,
     QBIMCommandType::Settings,
     kLiLeiAddress,
     kGroupId,
     nullptr,
     nullptr,
     nullptr,
     0,
     {},
     {},
     nullptr},
    // The admin setting is read from "updateadmin" and written as "ua".
    {"commands/settings_received.json",
     "commands/settings_sent.json",
     "a1d0c6e83f027327d8461063f4ac58a6",
     1700001008500,
     QBIMCommandType::Settings,
     kLiLeiAddress,
     kGroupId,
     nullptr,
     nullptr,
     nullptr,
     0,
     {},
     {},
     "1"},
    // So what this client writes comes back without it.
    {"commands/settings_sent.json",
     "commands/settings_received_without_admin.json",
     "a1d0c6e83f027327d8461063f4ac58a6",
     1700001008500,
     QBIMCommandType::Settings,
     kLiLeiAddress,
     kGroupId,
     nullptr,
     nullptr,
     nullptr,
     0,
     {},
     {},
     nullptr},
};

// A field that is not set must be null, which is stricter than empty: a reader that turned a
// missing key into "" would fail here. The field name goes into the message because all callers
// share these lines.
void expectText(const QString& actual, const char* expected, const char* field) {
    if (expected) {
        EXPECT_EQ(actual, QString::fromUtf8(expected)) << field;
    } else {
        EXPECT_TRUE(actual.isNull()) << field << " = " << actual.toStdString();
    }
}

TEST(QBIMCommandModelTest, FixturesReadFieldByFieldAndWriteBack) {
    for (const CommandCase& c : kCommandCases) {
        SCOPED_TRACE(c.fixture);
        const QJsonObject json = fixture(text(c.fixture));
        const auto model = QBIMDataModel::createWithJson<QBIMCommandModel>(json);
        // The service type is the same for all commands; what tells them apart is cmd, checked
        // from the table.
        EXPECT_EQ(model->serviceType(), 1u);
        EXPECT_EQ(model->messageId(), text(c.messageId));
        EXPECT_DOUBLE_EQ(model->timeInMilliseconds(), c.timeMs);
        EXPECT_EQ(model->cmd(), c.cmd);
        expectText(model->from(), c.from, "from");
        expectText(model->groupId(), c.groupId, "groupId");
        expectText(model->to(), c.to, "to");
        expectText(model->groupName(), c.groupName, "groupName");
        expectText(model->groupOwn(), c.groupOwn, "groupOwn");
        expectText(model->updateAdmin(), c.updateAdmin, "updateAdmin");
        // None of the rows carries a notice, so this is a fixed expectation and not a column.
        EXPECT_TRUE(model->groupNotice().isNull());
        EXPECT_EQ(model->banStatus(), c.banStatus);
        EXPECT_EQ(model->ban(), c.ban);
        EXPECT_EQ(model->unban(), c.unban);

        const QJsonObject expected = fixture(text(c.writtenFixture));
        EXPECT_EQ(model->toJson(), expected) << dump(model->toJson());
        // The copy is held against the fixture and not against the model's own output, so it has
        // to be right by itself.
        EXPECT_EQ(model->copy()->toJson(), expected);
    }
}

// The other direction: a command built the way the group operations build it writes exactly
// the fixture.
TEST(QBIMCommandModelTest, BuiltCommandsWriteTheFixtures) {
    for (const CommandCase& c : kCommandCases) {
        // Rows that do not write what they read have no single fixture to compare with. The names
        // are compared as QStrings because == on two const char* would compare addresses. Both
        // rows with admin settings on the received or sent side drop out here, so updateAdmin is
        // null in all rows that remain.
        if (text(c.fixture) != text(c.writtenFixture)) {
            continue;
        }
        SCOPED_TRACE(c.fixture);
        const auto model = QBIMDataModel::create<QBIMCommandModel>();
        model->setMessageId(text(c.messageId));
        model->setTimeInMilliseconds(c.timeMs);
        model->setCmd(c.cmd);
        model->setFrom(text(c.from));
        model->setGroupId(text(c.groupId));
        // Many of these arguments are null. Passing null to a setter must leave the key out of the
        // JSON, just as if the setter had not been called.
        model->setTo(text(c.to));
        model->setGroupName(text(c.groupName));
        model->setGroupOwn(text(c.groupOwn));
        model->setBanStatus(c.banStatus);
        model->setBan(c.ban);
        model->setUnban(c.unban);
        model->setUpdateAdmin(text(c.updateAdmin));
        EXPECT_EQ(model->toJson(), fixture(text(c.fixture))) << dump(model->toJson());
    }
}

// Zero counts as a value for the ban command and is written as "0". For other commands even a
// status of 1 or -1 is left out, so the command type decides and not the status.
TEST(QBIMCommandModelTest, BanStatusIsWrittenAsTextForTheBanCommandOnly) {
    struct Case {
        quint64 cmd;
        qint64 banStatus;
        const char* written;  // nullptr: no "b"
    };
    const Case cases[] = {
        {QBIMCommandType::Ban, 1, "1"},          {QBIMCommandType::Ban, -1, "-1"},
        {QBIMCommandType::Ban, 0, "0"},          {QBIMCommandType::Rename, 1, nullptr},
        {QBIMCommandType::Settings, 1, nullptr}, {QBIMCommandType::Invite, -1, nullptr},
    };
    for (const Case& c : cases) {
        const auto model = QBIMDataModel::create<QBIMCommandModel>();
        model->setCmd(c.cmd);
        model->setBanStatus(c.banStatus);
        // The key "b" is used on two levels: the outer one holds the command body, and the one
        // inside the body holds the ban status.
        const QJsonObject body = model->toJson().value("b").toObject();
        if (c.written) {
            // The type is checked first because toString() on a JSON number gives a null text,
            // which would hide that the status was written as a number.
            ASSERT_TRUE(body.value("b").isString()) << dump(body);
            EXPECT_EQ(body.value("b").toString(), QString::fromUtf8(c.written));
        } else {
            EXPECT_FALSE(body.contains("b")) << c.cmd << " " << dump(body);
        }
    }
}

// The model writes text but accepts numbers too, so a command is understood in either form.
TEST(QBIMCommandModelTest, BanStatusIsReadFromNumberOrText) {
    struct Case {
        const char* body;
        qint64 banStatus;
    };
    // A missing status, a text that is not a number and an array all give 0. The value 1e30 lies
    // far above the qint64 limit of about 9.2e18 and must end at the maximum; a plain cast of such
    // a double is undefined in C++.
    const Case cases[] = {
        {R"({"t":7,"b":1})", 1},
        {R"({"t":7,"b":"1"})", 1},
        {R"({"t":7,"b":-1})", -1},
        {R"({"t":7,"b":"-1"})", -1},
        {R"({"t":7,"b":"0"})", 0},
        {R"({"t":7})", 0},
        {R"({"t":7,"b":"banned"})", 0},
        {R"({"t":7,"b":[1]})", 0},
        {R"({"t":7,"b":1e30})", std::numeric_limits<qint64>::max()},
    };
    for (const Case& c : cases) {
        // Each row supplies only the body, and the envelope with service type 1 is put around it
        // here.
        QJsonObject json{{"t", 1}};
        json.insert("b", QJsonDocument::fromJson(c.body).object());
        EXPECT_EQ(QBIMDataModel::createWithJson<QBIMCommandModel>(json)->banStatus(), c.banStatus)
            << c.body;
    }
}

TEST(QBIMCommandModelTest, UpdateAdminIsWrittenAsUaAndReadFromUpdateadmin) {
    const auto settings = QBIMDataModel::create<QBIMCommandModel>();
    settings->setCmd(QBIMCommandType::Settings);
    settings->setUpdateAdmin(QStringLiteral("0"));
    const QJsonObject body = settings->toJson().value("b").toObject();
    EXPECT_EQ(body.value("ua").toString(), QStringLiteral("0"));
    EXPECT_FALSE(body.contains("updateadmin"));

    // Only the settings command carries it.
    settings->setCmd(QBIMCommandType::Rename);
    // The admin setting is still stored in the model at this point. Only the command type has
    // changed, so the choice is made when writing and not when setting.
    EXPECT_FALSE(settings->toJson().value("b").toObject().contains("ua"));

    struct Case {
        const char* body;
        const char* updateAdmin;  // nullptr: not set
    };
    // "ua" is ignored even next to "updateadmin": "0" and "1" together give "1". The number 1 is
    // not converted to text, unlike the ban status, which accepts both forms.
    const Case cases[] = {
        {R"({"t":8,"updateadmin":"1"})", "1"},
        {R"({"t":8,"ua":"1"})", nullptr},
        {R"({"t":8,"ua":"0","updateadmin":"1"})", "1"},
        {R"({"t":8,"updateadmin":1})", nullptr},
    };
    for (const Case& c : cases) {
        QJsonObject json{{"t", 1}};
        json.insert("b", QJsonDocument::fromJson(c.body).object());
        // The row's JSON stands in for the field name, so a failure shows which body caused it.
        expectText(QBIMDataModel::createWithJson<QBIMCommandModel>(json)->updateAdmin(),
                   c.updateAdmin, c.body);
    }
}

// An empty list and a list never set look the same in the JSON: neither key appears. A receiver
// therefore cannot be told "empty" as distinct from "unchanged".
TEST(QBIMCommandModelTest, EmptyBanListsAreNotWritten) {
    const auto model = QBIMDataModel::create<QBIMCommandModel>();
    model->setCmd(QBIMCommandType::Ban);
    model->setBanStatus(-1);
    model->setBan({});
    model->setUnban({});
    const QJsonObject body = model->toJson().value("b").toObject();
    EXPECT_FALSE(body.contains("ban"));
    EXPECT_FALSE(body.contains("unban"));

    model->setUnban({QStringLiteral("a@example.com")});
    const QJsonObject withUnban = model->toJson().value("b").toObject();
    // Each list is judged by itself, so a filled unban list does not bring an empty ban list with
    // it.
    EXPECT_FALSE(withUnban.contains("ban"));
    EXPECT_EQ(withUnban.value("unban").toArray(), QJsonArray({"a@example.com"}));
}

TEST(QBIMCommandModelTest, TextsAreWrittenOnlyWhenSetAndTheNoticeNever) {
    const auto notice = QBIMDataModel::create<QBIMCommandModel>();
    notice->setCmd(QBIMCommandType::Notice);
    notice->setGroupNotice(QStringLiteral("Meeting at ten"));
    const QJsonObject unset = notice->toJson().value("b").toObject();
    // The notice text was set above, yet the body holds only the command type, 5. Comparing the
    // whole object also shows that no unset text slips in as "".
    EXPECT_EQ(unset, QJsonObject({{"t", 5}})) << dump(unset);

    // An empty text is still set, and is written.
    notice->setFrom(QStringLiteral(""));
    notice->setGroupName(QStringLiteral(""));
    const QJsonObject empty = notice->toJson().value("b").toObject();
    EXPECT_EQ(empty, QJsonObject({{"t", 5}, {"f", ""}, {"n", ""}})) << dump(empty);

    // And a received empty text stays set.
    const auto read = QBIMDataModel::createWithJson<QBIMCommandModel>(notice->toJson());
    // isNull() is needed here, since isEmpty() would be true for both the received "" and the
    // missing "to".
    EXPECT_FALSE(read->from().isNull());
    EXPECT_TRUE(read->to().isNull());
    // This holds only if reading keeps empty and missing apart. If "" were read as null, "f" and
    // "n" would vanish from the second output.
    EXPECT_EQ(read->toJson(), notice->toJson());
}

// A body without "t" reads as Invite, so cmd() alone does not tell it from a body that names that
// type.
TEST(QBIMCommandModelTest, ACommandWithoutTypeIsAnInvitation) {
    const QJsonObject json = QJsonDocument::fromJson(R"({"t":1,"b":{"gid":"g"}})").object();
    const auto model = QBIMDataModel::createWithJson<QBIMCommandModel>(json);
    EXPECT_EQ(model->cmd(), QBIMCommandType::Invite);
    EXPECT_EQ(model->groupId(), QStringLiteral("g"));
}

// Reading must not fail on malformed envelopes: values of the wrong shape leave the field as if it
// were missing, and the model can still be written and copied.
TEST(QBIMCommandModelTest, HostilePayloadsLeaveFieldsEmpty) {
    for (const QJsonObject& json : QBIMPayloadTest::hostileEnvelopes()) {
        SCOPED_TRACE(dump(json));
        const auto model = QBIMDataModel::createWithJson<QBIMCommandModel>(json);
        EXPECT_TRUE(model->from().isNull());
        EXPECT_TRUE(model->groupId().isNull());
        EXPECT_TRUE(model->to().isNull());
        EXPECT_TRUE(model->groupName().isNull());
        EXPECT_TRUE(model->groupOwn().isNull());
        EXPECT_TRUE(model->updateAdmin().isNull());
        EXPECT_TRUE(model->ban().isEmpty());
        // The unban list may keep this one usable address, or be empty. Any other entry would mean
        // that an unusable list element had been let through.
        for (const QString& address : model->unban()) {
            EXPECT_EQ(address, QStringLiteral("a@b.c"));
        }
        // Whatever was received under "b", writing gives an object there again.
        EXPECT_TRUE(model->toJson().value("b").isObject());
        EXPECT_TRUE(model->copy());
    }
}

}  // namespace
