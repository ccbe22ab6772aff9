/*
 * Turns a keyed archive, parsed by libplist into a tree of nodes, into nested QVariant values.
 * decodeRoot checks the layout, finds the root reference under "$top" and hands its index to
 * GraphDecoder. There decodeIndex looks up table entries, decodeNode chooses by node type and
 * decodeObject by class name, calling one another recursively as references are met. Depth is
 * passed down the calls, while the reference budget is shared by the whole decode. A failure at
 * any level fails the whole archive, so an output value counts only when its call returned true.
 */
#include "model/accounts/QBKeyedArchiveReader.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <cstdlib>
#include <limits>
#include <memory>

namespace {

const char kTopKey[] = "$top";
const char kObjectsKey[] = "$objects";
const char kRootKey[] = "root";
const char kClassKey[] = "$class";
const char kClassNameKey[] = "$classname";
const QString kNullMarker = QStringLiteral("$null");

// Apple's reference date (2001-01-01 UTC) in seconds since 1970.
constexpr qint64 kReferenceDateOffset = 978307200;

// plist_t is a plain void pointer, hence the unique_ptr to void. Freeing the top node frees the
// whole tree, so only that node may be put in a PlistPtr.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// libplist hands out an allocated copy that the caller must free. If it gives none, the result is
// empty but not null, which className's callers can tell from a missing name.
QString stringValue(plist_t node) {
    char* text = nullptr;
    plist_get_string_val(node, &text);
    QString result = QString::fromUtf8(text ? text : "");
    std::free(text);
    return result;
}

QDateTime dateFromReferenceSeconds(double seconds) {
    const double msecs = (seconds + kReferenceDateOffset) * 1000.0;
    // The test is written as a negated range so that NaN, which fails every comparison, also ends
    // in the invalid date. For 0 seconds, msecs is 978307200000, the start of 2001.
    if (!(msecs > static_cast<double>(std::numeric_limits<qint64>::min()) &&
          msecs < static_cast<double>(std::numeric_limits<qint64>::max()))) {
        return {};
    }
    return QDateTime::fromMSecsSinceEpoch(qRound64(msecs), Qt::UTC);
}

class GraphDecoder {
public:
    explicit GraphDecoder(plist_t objects) : m_objects(objects) {}

    // Decodes the object at a table index; false when the graph is broken.
    bool decodeIndex(uint64_t index, int depth, QVariant& out) {
        // Each lookup costs one unit, the root included: the 10000th brings the budget to 0 and
        // passes, the next one fails. The index is compared at its full 64 bits before it is
        // narrowed to 32 below, so a huge index cannot wrap round to a valid entry.
        if (--m_budget < 0 || depth > QBKeyedArchiveReader::kMaxDepth ||
            index >= plist_array_get_size(m_objects)) {
            return false;
        }
        plist_t node = plist_array_get_item(m_objects, static_cast<uint32_t>(index));
        if (!node) {
            return false;
        }
        // Only a table entry can be the null marker; the same text stored in place inside an
        // object stays an ordinary string.
        if (plist_get_node_type(node) == PLIST_STRING && stringValue(node) == kNullMarker) {
            out = QVariant();
            return true;
        }
        return decodeNode(node, depth, out);
    }

private:
    // A value found inside an object: a reference, or a scalar stored in place.
    bool decodeNode(plist_t node, int depth, QVariant& out) {
        switch (plist_get_node_type(node)) {
            case PLIST_UID: {
                uint64_t index = 0;
                plist_get_uid_val(node, &index);
                // The added depth stops reference loops: an entry that refers to itself is refused
                // once depth reaches 33.
                return decodeIndex(index, depth + 1, out);
            }
            case PLIST_STRING:
                out = stringValue(node);
                return true;
            case PLIST_UINT: {
                // Binary plists store negative integers as their 64-bit two's complement.
                uint64_t value = 0;
                plist_get_uint_val(node, &value);
                // All ones thus reads as -1. The qint64 type matters to
                // QBAccountService::fromArchivedObject, which takes the service bits only as
                // QMetaType::LongLong.
                out = static_cast<qint64>(value);
                return true;
            }
            case PLIST_REAL: {
                double value = 0;
                plist_get_real_val(node, &value);
                out = value;
                return true;
            }
            case PLIST_BOOLEAN: {
                uint8_t value = 0;
                plist_get_bool_val(node, &value);
                out = value != 0;
                return true;
            }
            case PLIST_DATA: {
                char* bytes = nullptr;
                uint64_t length = 0;
                plist_get_data_val(node, &bytes, &length);
                // QByteArray copies the bytes, so the library's buffer can be freed straight
                // after.
                out = QByteArray(bytes, static_cast<qsizetype>(length));
                std::free(bytes);
                return true;
            }
            case PLIST_DATE: {
                int32_t seconds = 0;
                int32_t micros = 0;
                plist_get_date_val(node, &seconds, &micros);
                // The two parts are joined before conversion: 10 seconds and 500000 microseconds
                // give 10.5.
                out = dateFromReferenceSeconds(seconds + micros / 1e6);
                return true;
            }
            case PLIST_DICT:
                return decodeObject(node, depth, out);
            case PLIST_ARRAY:
                return decodeList(node, depth, out);
            default:
                return false;
        }
    }

    bool decodeList(plist_t array, int depth, QVariant& out) {
        // Arrays nested in place never pass through decodeIndex, so this check, not the budget,
        // limits their recursion.
        if (depth > QBKeyedArchiveReader::kMaxDepth) {
            return false;
        }
        QVariantList list;
        const uint32_t size = plist_array_get_size(array);
        for (uint32_t i = 0; i < size; ++i) {
            QVariant item;
            if (!decodeNode(plist_array_get_item(array, i), depth + 1, item)) {
                return false;
            }
            // A null item is appended as an invalid QVariant, so the positions of the other items
            // are kept.
            list.append(item);
        }
        out = list;
        return true;
    }

    // Follows "$class" to its table entry and reads the name there. Anything missing or of the
    // wrong type gives a null string instead of a failure, and decodeObject then treats the object
    // as a plain map. The lookup spends no budget.
    QString className(plist_t object, int depth) {
        plist_t classRef = plist_dict_get_item(object, kClassKey);
        if (!classRef || plist_get_node_type(classRef) != PLIST_UID) {
            return {};
        }
        uint64_t index = 0;
        plist_get_uid_val(classRef, &index);
        if (depth > QBKeyedArchiveReader::kMaxDepth || index >= plist_array_get_size(m_objects)) {
            return {};
        }
        plist_t classObject = plist_array_get_item(m_objects, static_cast<uint32_t>(index));
        if (!classObject || plist_get_node_type(classObject) != PLIST_DICT) {
            return {};
        }
        plist_t name = plist_dict_get_item(classObject, kClassNameKey);
        if (!name || plist_get_node_type(name) != PLIST_STRING) {
            return {};
        }
        return stringValue(name);
    }

    // An absent member succeeds with an invalid QVariant, so a wrapped string without "NS.string"
    // decodes to empty text; only a member that is present but broken fails.
    bool decodeMember(plist_t object, const char* key, int depth, QVariant& out) {
        plist_t member = plist_dict_get_item(object, key);
        if (!member) {
            out = QVariant();
            return true;
        }
        return decodeNode(member, depth + 1, out);
    }

    bool decodeObject(plist_t object, int depth, QVariant& out) {
        if (depth > QBKeyedArchiveReader::kMaxDepth) {
            return false;
        }
        const QString name = className(object, depth);
        if (name == QLatin1String("NSDate")) {
            plist_t time = plist_dict_get_item(object, "NS.time");
            double seconds = 0;
            if (time && plist_get_node_type(time) == PLIST_REAL) {
                plist_get_real_val(time, &seconds);
            } else if (time && plist_get_node_type(time) == PLIST_UINT) {
                // A time may also be stored as a whole number. It is read as signed so that dates
                // before 2001 work: -86400 is 31 December 2000.
                uint64_t whole = 0;
                plist_get_uint_val(time, &whole);
                seconds = static_cast<double>(static_cast<int64_t>(whole));
            } else {
                return false;
            }
            out = dateFromReferenceSeconds(seconds);
            return true;
        }
        if (name == QLatin1String("NSString") || name == QLatin1String("NSMutableString")) {
            QVariant text;
            if (!decodeMember(object, "NS.string", depth, text)) {
                return false;
            }
            out = text.toString();
            return true;
        }
        if (name == QLatin1String("NSData") || name == QLatin1String("NSMutableData")) {
            return decodeMember(object, "NS.data", depth, out);
        }
        if (name == QLatin1String("NSArray") || name == QLatin1String("NSMutableArray") ||
            name == QLatin1String("NSSet") || name == QLatin1String("NSMutableSet")) {
            plist_t objects = plist_dict_get_item(object, "NS.objects");
            // A collection without "NS.objects" is empty, but one whose "NS.objects" is not an
            // array is broken. The type is tested first because libplist reports size 0 for a
            // non-array, which would pass as an empty list.
            if (!objects) {
                out = QVariantList();
                return true;
            }
            return plist_get_node_type(objects) == PLIST_ARRAY &&
                   decodeList(objects, depth + 1, out);
        }
        if (name == QLatin1String("NSDictionary") || name == QLatin1String("NSMutableDictionary")) {
            return decodeDictionary(object, depth, out);
        }
        // Any other class keeps its members under their own names; this is the map that
        // QBAccountService::fromArchivedObject receives for a record.
        QVariantMap members;
        if (!name.isNull()) {
            members.insert(QBKeyedArchiveReader::kClassNameKey, name);
        }
        plist_dict_iter iterator = nullptr;
        // The iterator is allocated by the library and must be freed on both ways out of the loop,
        // the failing one included.
        plist_dict_new_iter(object, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(object, iterator, &key, &value);
            // A key left null marks the end of the dictionary. Otherwise the key is a copy owned
            // by this loop, freed as soon as it is converted.
            if (!key) {
                break;
            }
            const QString keyText = QString::fromUtf8(key);
            std::free(key);
            // The class reference is not data: its name is already in the map, and following it
            // would spend budget on the class description.
            if (keyText == QLatin1String(kClassKey)) {
                continue;
            }
            QVariant decoded;
            if (!value || !decodeNode(value, depth + 1, decoded)) {
                std::free(iterator);
                return false;
            }
            members.insert(keyText, decoded);
        }
        std::free(iterator);
        out = members;
        return true;
    }

    // Keys and values are two parallel arrays, with keys[i] belonging to values[i]. Both absent
    // means an empty dictionary; one absent, or unequal lengths, leaves no reliable pairing and
    // fails.
    bool decodeDictionary(plist_t object, int depth, QVariant& out) {
        plist_t keys = plist_dict_get_item(object, "NS.keys");
        plist_t values = plist_dict_get_item(object, "NS.objects");
        if (!keys && !values) {
            out = QVariantMap();
            return true;
        }
        if (!keys || !values || plist_get_node_type(keys) != PLIST_ARRAY ||
            plist_get_node_type(values) != PLIST_ARRAY ||
            plist_array_get_size(keys) != plist_array_get_size(values)) {
            return false;
        }
        QVariantMap map;
        const uint32_t size = plist_array_get_size(keys);
        for (uint32_t i = 0; i < size; ++i) {
            QVariant key;
            QVariant value;
            if (!decodeNode(plist_array_get_item(keys, i), depth + 1, key) ||
                !decodeNode(plist_array_get_item(values, i), depth + 1, value)) {
                return false;
            }
            // Keys become text, so an integer key 7 is stored as "7". If two keys give the same
            // text, the later value replaces the earlier one.
            map.insert(key.toString(), value);
        }
        out = map;
        return true;
    }

    // Borrowed from the parsed tree, which must outlive the decoder.
    plist_t m_objects;
    // Shared objects are decoded once per reference; this bounds the work a graph that
    // references the same objects over and over can cause.
    int m_budget = QBKeyedArchiveReader::kMaxObjects;
};

}  // namespace

bool QBKeyedArchiveReader::looksLikePropertyList(const QByteArray& data) {
    if (data.startsWith("bplist00")) {
        return true;
    }
    // Leading whitespace is tolerated for XML only; the binary signature must be at the first
    // byte.
    const QByteArray head = data.left(64).trimmed();
    return head.startsWith("<?xml") || head.startsWith("<plist") || head.startsWith("<!DOCTYPE");
}

std::optional<QVariant> QBKeyedArchiveReader::decodeRoot(const QByteArray& data) {
    // The size limit keeps the casts to uint32_t below from cutting the length short.
    if (!looksLikePropertyList(data) || data.size() > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    plist_t parsed = nullptr;
    if (data.startsWith("bplist00")) {
        plist_from_bin(data.constData(), static_cast<uint32_t>(data.size()), &parsed);
    } else {
        plist_from_xml(data.constData(), static_cast<uint32_t>(data.size()), &parsed);
    }
    // Takes ownership before the first check, so every return frees the tree. Being declared
    // before the decoder, it is also destroyed after it.
    const PlistPtr root(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT) {
        return std::nullopt;
    }
    plist_t objects = plist_dict_get_item(parsed, kObjectsKey);
    plist_t top = plist_dict_get_item(parsed, kTopKey);
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !top ||
        plist_get_node_type(top) != PLIST_DICT) {
        return std::nullopt;
    }
    plist_t rootRef = plist_dict_get_item(top, kRootKey);
    // The root has to be a reference into the table; a value stored in place under "$top" is not
    // accepted.
    if (!rootRef || plist_get_node_type(rootRef) != PLIST_UID) {
        return std::nullopt;
    }
    uint64_t index = 0;
    plist_get_uid_val(rootRef, &index);
    QVariant decoded;
    GraphDecoder decoder(objects);
    if (!decoder.decodeIndex(index, 0, decoded)) {
        return std::nullopt;
    }
    // The decoded value holds copies and survives the freeing of the tree. A null root returns an
    // optional that contains an invalid QVariant, not an empty optional.
    return decoded;
}
