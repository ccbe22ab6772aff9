#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include "foundation/QBJson.h"

namespace {

// The extent is counted without parsing, and never below what the parsed form holds: strings
// (with their escapes) hide their brackets and commas, and the longest inner list is found
// whatever its key.
TEST(QBJsonTest, ExtentCountsValuesAndTheLongestInnerListWithoutParsing) {
    const struct {
        const char* label;
        QByteArray text;
        qsizetype values;
        qsizetype longest;
    } cases[] = {
        {"empty text", "", 0, 0},
        {"a bare number", "12", 0, 0},
        {"an empty object", "{}", 1, 0},
        {"an empty inner list counts one", R"({"a":[]})", 3, 1},
        {"a flat object", R"({"a":1,"b":"x","c":null})", 6, 0},
        {"the longest of two lists", R"({"a":[1,2],"b":[{"x":1},{"y":[1,2,3,4,5]}]})", 17, 2},
        {"punctuation inside strings", R"({"a":["x,y:z{[","]},"]})", 4, 2},
        {"escaped quotes and backslashes", R"({"a":["\",\\",",\\\"],["]})", 4, 2},
        {"a top-level list counts its inner lists", "[[1,2,3],[4]]", 6, 3},
        {"keys are counted too", R"({"users":[{"e":"a","n":"b"},{"e":"c"}]})", 10, 2},
        {"an unterminated string ends the count", R"({"a":["x,y)", 3, 1},
        {"a backslash as the last byte", R"({"a":["x\)", 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QBJson::Extent extent = QBJson::extent(c.text, 1000);
        EXPECT_EQ(extent.values, c.values);
        EXPECT_EQ(extent.longestInnerArray, c.longest);
    }
}

TEST(QBJsonTest, ExtentStopsSoonAfterTheLimit) {
    const QByteArray text = "[" + QByteArray("0,").repeated(1000000) + "0]";
    const QBJson::Extent whole = QBJson::extent(text, text.size());
    EXPECT_EQ(whole.values, 1000001);
    const QBJson::Extent cut = QBJson::extent(text, 10);
    EXPECT_EQ(cut.values, 11);
}

// On valid JSON the count is never below the values and keys of the parsed form.
TEST(QBJsonTest, ExtentIsNeverBelowTheParsedValues) {
    const QByteArray text = R"({"result":1,"deps":[{"i":"1","n":"总部 \"a,b\""}],
        "users":[{"e":"a@b.c","mp":["1","2"]},{"e":"d@b.c","s":true}],"rels":[]})";
    const std::function<qsizetype(const QJsonValue&)> count = [&](const QJsonValue& value) {
        qsizetype n = 0;
        if (value.isArray()) {
            for (const QJsonValue& element : value.toArray()) {
                n += 1 + count(element);
            }
        } else if (value.isObject()) {
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                n += 2 + count(it.value());  // the key and its value
            }
        }
        return n;
    };
    const qsizetype parsed = count(QJsonDocument::fromJson(text).object());
    const QBJson::Extent extent = QBJson::extent(text, 1000);
    EXPECT_GE(extent.values, parsed);
    EXPECT_EQ(extent.longestInnerArray, 2);
}

}  // namespace
