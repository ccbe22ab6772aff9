/*
 * Checks the launch screen settings: reading them from a loosely typed dictionary, writing them as
 * strictly typed JSON, and keeping them in the application settings. Reading accepts numbers,
 * texts and booleans for the same field, and the written form settles on one type each, so that
 * reading it back gives an equal model. A missing dictionary and an empty one lead to different
 * models.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "accounts/AccountTestDatabase.h"
#include "accounts/MemoryCredentialStore.h"
#include "model/accounts/QBLaunchModel.h"
#include "server/QBAppSetting.h"

namespace {

// Text that does not parse gives an empty object, so a typing mistake in a case shows up as
// default values and not as a parse error.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Without a dictionary the defaults are not applied: the version is null and the delay 0, where an
// empty dictionary gives "0" and 5.
TEST(QBLaunchModelTest, NoDictionaryGivesZeroValues) {
    const QBLaunchModel model = QBLaunchModel::initWithDictionary(std::nullopt);
    EXPECT_EQ(model, QBLaunchModel());
    EXPECT_TRUE(model.version().isNull());
    EXPECT_EQ(model.delay(), 0.0);
    EXPECT_FALSE(model.enable());
}

TEST(QBLaunchModelTest, AnEmptyDictionaryTakesTheDefaults) {
    const QBLaunchModel model = QBLaunchModel::initWithDictionary(QJsonObject());
    EXPECT_EQ(model.version(), QStringLiteral("0"));
    EXPECT_EQ(model.delay(), 5.0);
    EXPECT_TRUE(model.title().isNull());
    EXPECT_TRUE(model.resources().isEmpty());
    EXPECT_EQ(model.start(), 0.0);
    EXPECT_EQ(model.model(), 0.0);
}

TEST(QBLaunchModelTest, ValuesAreReadLeniently) {
    const struct {
        const char* name;
        const char* json;
        std::function<void(const QBLaunchModel&)> check;
    } cases[] = {
        {"version as text", R"({"version":"12"})",
         [](const QBLaunchModel& m) { EXPECT_EQ(m.version(), QStringLiteral("12")); }},
        {"version as number", R"({"version":7})",
         [](const QBLaunchModel& m) { EXPECT_EQ(m.version(), QStringLiteral("7")); }},
        {"flags from texts and numbers", R"({"enable":"YES","skip":1,"isDownLoad":"0"})",
         [](const QBLaunchModel& m) {
             EXPECT_TRUE(m.enable());
             EXPECT_TRUE(m.skip());
             EXPECT_FALSE(m.isDownLoad());
         }},
        {"times kept in single precision", R"({"start":0.1,"end":"2.5","delay":1.3})",
         [](const QBLaunchModel& m) {
             // The value passes through a float, so 0.1 comes back as the float nearest to it,
             // widened to double, which is not the double 0.1. 2.5 has an exact float and can be
             // compared directly.
             EXPECT_EQ(m.start(), static_cast<double>(0.1f));
             EXPECT_EQ(m.end(), 2.5);
             EXPECT_EQ(m.delay(), static_cast<double>(1.3f));
         }},
        {"model cut to an integer", R"({"model":3.9})",
         [](const QBLaunchModel& m) { EXPECT_EQ(m.model(), 3.0); }},
        {"arrays as given, other types empty", R"({"resources":["a.png",{"u":1}],"enter":"x"})",
         [](const QBLaunchModel& m) {
             EXPECT_EQ(m.resources().size(), 2);
             EXPECT_EQ(m.resources().at(1).toObject().value("u").toInt(), 1);
             // A text where an array belongs is dropped without an error and without affecting the
             // other fields.
             EXPECT_TRUE(m.enter().isEmpty());
         }},
        {"explicit zero delay stays zero", R"({"delay":0})",
         [](const QBLaunchModel& m) { EXPECT_EQ(m.delay(), 0.0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(QBLaunchModel::initWithDictionary(json(c.json)));
    }
}

TEST(QBLaunchModelTest, WrittenFormHasNumbersAndBooleansAndReadsBackTheSame) {
    const QJsonObject source =
        json(R"({"version":"3","resources":["r1"],"enter":[{"k":"v"}],"title":"春节",
                 "enable":true,"skip":"true","isDownLoad":1,"start":1.5,"end":2.25,
                 "delay":"4","model":"2"})");
    // The numbers are chosen to be exact in single precision, such as 1.5 and 2.25, so the written
    // values can be compared with literals.
    const QBLaunchModel model = QBLaunchModel::initWithDictionary(source);
    const QJsonObject written = model.toJson();
    EXPECT_EQ(written, json(R"({"version":3,"resources":["r1"],"enter":[{"k":"v"}],"title":"春节",
                                "enable":true,"skip":true,"isDownLoad":true,"start":1.5,
                                "end":2.25,"delay":4,"model":2})"));
    EXPECT_EQ(QBLaunchModel::initWithDictionary(written), model);
}

TEST(QBLaunchModelTest, TheRecordLivesInTheApplicationSettings) {
    const auto database = QBAccountTestDatabase::open(QStringLiteral("launch-model"));
    const auto store = std::make_shared<MemoryCredentialStore>();
    QBAppSetting settings(database.queue, store);
    // With nothing stored yet, the result is the zero model with a delay of 0, not the one with
    // defaults.
    EXPECT_EQ(settings.launchRecord(), QBLaunchModel());

    QBLaunchModel model = QBLaunchModel::initWithDictionary(QJsonObject());
    model.setTitle(QStringLiteral("Welcome"));
    model.setEnable(true);
    // A delay other than the default 5 would reveal a value lost on the way and replaced by the
    // default.
    model.setDelay(3);
    settings.setLaunchRecord(model);

    // A second settings object on the same database has to load the record, so it cannot come from
    // the first one's memory.
    const QBAppSetting reopened(database.queue, store);
    EXPECT_EQ(reopened.configValue(QBAppSetting::kLaunchModelKey).isEmpty(), false);
    EXPECT_EQ(reopened.launchRecord(), model);
}

}  // namespace
