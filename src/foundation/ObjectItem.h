#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <type_traits>

// Base of models that are filled from a dictionary by property name and written back to one.
// Subclasses declare Q_PROPERTYs named like the keys they are read from; keys that name no
// property are ignored, and null values leave a property at its default.
class ObjectItem : public QObject {
    Q_OBJECT

public:
    explicit ObjectItem(QObject* parent = nullptr);

    // A new item of class T from a dictionary (QVariantMap or a JSON object); null when the
    // value is not a dictionary.
    template <typename T>
    static std::shared_ptr<T> itemWithDictionaryItem(const QVariant& dictionary) {
        static_assert(std::is_base_of_v<ObjectItem, T>);
        const std::optional<QVariantMap> map = asMap(dictionary);
        if (!map) {
            return nullptr;
        }
        auto item = std::make_shared<T>();
        item->fillFromDictionary(*map);
        return item;
    }

    // One item per dictionary element of a list; other elements are skipped. Empty for a
    // value that is not a list.
    template <typename T>
    static QList<std::shared_ptr<T>> itemsWithDictionaryItems(const QVariant& list) {
        QList<std::shared_ptr<T>> items;
        for (const QVariant& element : asList(list)) {
            if (auto item = itemWithDictionaryItem<T>(element)) {
                items.append(item);
            }
        }
        return items;
    }

    // Every property whose value is set (not null) under its name; nullopt for no item.
    static std::optional<QVariantMap> dictionaryItemWithItem(const ObjectItem* item);

    // The dictionary of every item, skipping those that give none; nullopt for no list.
    template <typename T>
    static std::optional<QVariantList> dictionaryItemsWithItems(
        const std::optional<QList<std::shared_ptr<T>>>& items) {
        if (!items) {
            return std::nullopt;
        }
        QVariantList dictionaries;
        for (const auto& item : *items) {
            if (auto dictionary = dictionaryItemWithItem(item.get())) {
                dictionaries.append(*dictionary);
            }
        }
        return dictionaries;
    }

    // Property names of this class, then of each base class up to ObjectItem.
    QStringList allProperties() const;
    // "name = value,\r" per property, in allProperties order.
    QString description() const;

    void fillFromDictionary(const QVariantMap& dictionary);

private:
    static std::optional<QVariantMap> asMap(const QVariant& value);
    static QVariantList asList(const QVariant& value);
};
