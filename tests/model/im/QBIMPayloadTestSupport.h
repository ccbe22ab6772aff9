#pragma once

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <string>

#include "QBIMTestFixtures.h"

namespace QBIMPayloadTest {

inline std::string dump(const QJsonObject& json) {
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

// A fixture that must exist and hold a JSON object.
inline QJsonObject fixture(const QString& relativePath) {
    const QJsonObject json = QBIMTestFixtures::object(relativePath);
    EXPECT_FALSE(json.isEmpty()) << "missing or empty fixture " << relativePath.toStdString();
    return json;
}

// Payloads a peer or a broken server could send: every key of every model with the wrong
// type, out-of-range numbers, and bodies that are not objects at all.
inline QList<QJsonObject> hostileEnvelopes() {
    QList<QJsonObject> envelopes;
    for (
        const char* text : {
            R"({})",
            R"({"t":"2","mid":7,"ts":"soon","b":"not an object"})",
            R"({"t":2,"b":[1,2,3]})",
            R"({"t":2,"b":{"t":"abc","p":"not an object"}})",
            R"({"t":2,"b":{"t":1,"p":[{"m":"x"}]}})",
            R"({"t":1e300,"mid":null,"ts":1e308,"recall":"yes","b":{"t":-1e300,"to":{},"mid":"99999999999999999999999","p":{"m":5,"mid":{},"ct":-1e300,"cid":[],"cn":true,"ip":12,"cs":"x","tt":1e20,"to":null,"subject":7,"content":[],"sender":false,"quote":3}}})",
            R"({"t":1,"b":{"t":"7","f":1,"gid":[],"to":null,"n":{},"e":2.5,"ban":"a@b.c","unban":[1,null,"a@b.c",{}],"b":{},"ua":"1","updateadmin":5}})",
            R"({"t":1,"ts":-1e308,"b":{"t":18446744073709551615,"b":"9999999999999999999999","ban":[],"unban":{}}})",
        }) {
        envelopes.append(QJsonDocument::fromJson(text).object());
    }
    return envelopes;
}

}  // namespace QBIMPayloadTest
