#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// Reads property lists (XML or binary) left by earlier installations. Only plain values come
// through: booleans, integers, reals, strings, arrays and dictionaries; dates, data and anything
// else are dropped. Bad input never crashes: it reads as no value.
class QBPropertyList {
public:
    // Old settings files are small; a bigger file is not read at all.
    static constexpr qint64 kMaxFileBytes = qint64(16) << 20;

    // The top-level dictionary of a property list; no value when the data is not one.
    static std::optional<QVariantMap> dictionaryFromData(const QByteArray& data);
    // The same for a file (also a Qt resource path). No value, silently, when the file does not
    // exist; no value and a logged warning when it cannot be read or is not a dictionary.
    static std::optional<QVariantMap> dictionaryFromFile(const QString& path);
};
