#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Reads keyed archives that earlier installations wrote: a property list (binary or XML) whose
// "$top" names a root object in the "$objects" table, objects referring to one another by
// index. Only reading; nothing here writes archives.
//
// Objects decode to QVariant values: strings to QString, integers to qint64, reals to double,
// booleans to bool, data to QByteArray, dates (NSDate, and plist dates) to a UTC QDateTime,
// strings wrapped as NSString/NSMutableString to QString, arrays and sets to QVariantList,
// dictionaries to QVariantMap, and any other object to a QVariantMap of its own keys plus
// kClassNameKey. The "$null" entry decodes to an invalid QVariant.
class QBKeyedArchiveReader {
public:
    static inline const QString kClassNameKey = QStringLiteral("$classname");
    // Nesting deeper than this is refused (a malicious or corrupt graph may loop).
    static constexpr int kMaxDepth = 32;
    // Object references followed per archive, at most.
    static constexpr int kMaxObjects = 10000;

    // The decoded root object: an invalid QVariant for a null root. Empty (no value) when the
    // data is not a property list in keyed-archive layout or a reference points nowhere.
    static std::optional<QVariant> decodeRoot(const QByteArray& data);

    // Whether the data starts like a property list (binary or XML).
    static bool looksLikePropertyList(const QByteArray& data);
};
