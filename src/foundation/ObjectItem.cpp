/*
 * Copies values between dictionaries and the Qt properties of an item, using the meta-object
 * system instead of code per class. Both directions, and the text form, walk the names from
 * allProperties, so a subclass takes part just by declaring properties. Null values are dropped on
 * the way in and on the way out by the same test.
 */
#include "foundation/ObjectItem.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaProperty>

namespace {
bool isNullValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return true;
    }
    // In Qt 6 QVariant::isNull does not look inside a contained QString or QJsonValue, so both are
    // asked directly. An empty but non-null text counts as a value.
    if (value.metaType() == QMetaType::fromType<QString>()) {
        return value.toString().isNull();
    }
    if (value.metaType() == QMetaType::fromType<QJsonValue>()) {
        const QJsonValue json = value.value<QJsonValue>();
        return json.isNull() || json.isUndefined();
    }
    return false;
}
}  // namespace

ObjectItem::ObjectItem(QObject* parent) : QObject(parent) {}

std::optional<QVariantMap> ObjectItem::asMap(const QVariant& value) {
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<QVariantMap>()) {
        return value.toMap();
    }
    if (type == QMetaType::fromType<QJsonObject>()) {
        return value.toJsonObject().toVariantMap();
    }
    if (type == QMetaType::fromType<QJsonValue>() && value.value<QJsonValue>().isObject()) {
        return value.value<QJsonValue>().toObject().toVariantMap();
    }
    return std::nullopt;
}

// Types are matched exactly, without conversion: a QStringList, for one, gives an empty list.
QVariantList ObjectItem::asList(const QVariant& value) {
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<QVariantList>()) {
        return value.toList();
    }
    if (type == QMetaType::fromType<QJsonArray>()) {
        return value.toJsonArray().toVariantList();
    }
    if (type == QMetaType::fromType<QJsonValue>() && value.value<QJsonValue>().isArray()) {
        return value.value<QJsonValue>().toArray().toVariantList();
    }
    return {};
}

std::optional<QVariantMap> ObjectItem::dictionaryItemWithItem(const ObjectItem* item) {
    if (!item) {
        return std::nullopt;
    }
    // An item whose properties are all null gives an empty map, not nullopt.
    QVariantMap dictionary;
    for (const QString& name : item->allProperties()) {
        const QVariant value = item->property(name.toUtf8().constData());
        if (!isNullValue(value)) {
            dictionary.insert(name, value);
        }
    }
    return dictionary;
}

QStringList ObjectItem::allProperties() const {
    QStringList names;
    for (const QMetaObject* meta = metaObject(); meta && meta != &ObjectItem::staticMetaObject;
         meta = meta->superClass()) {
        // propertyCount includes inherited properties, so starting at propertyOffset takes just
        // those this class declares. With two properties on a class whose base declares three, the
        // indexes run 4 and 5, then 1 to 3; index 0, QObject's objectName, is never reached.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QString name = QString::fromLatin1(meta->property(i).name());
            if (!name.isEmpty()) {
                names.append(name);
            }
        }
    }
    return names;
}

QString ObjectItem::description() const {
    QString text;
    for (const QString& name : allProperties()) {
        // The two-argument arg fills both places in one pass, so a "%1" inside a value stays as it
        // is.
        text += QStringLiteral("%1 = %2,\r")
                    .arg(name, property(name.toUtf8().constData()).toString());
    }
    return text;
}

void ObjectItem::fillFromDictionary(const QVariantMap& dictionary) {
    // Walking the properties rather than the keys matters: setProperty with an undeclared name
    // would add a dynamic property to the object.
    for (const QString& name : allProperties()) {
        const auto it = dictionary.constFind(name);
        if (it == dictionary.constEnd() || isNullValue(*it)) {
            continue;
        }
        // QObject::setProperty converts numbers and texts to the property's type; a value
        // that cannot be converted leaves the default.
        setProperty(name.toUtf8().constData(), *it);
    }
}
