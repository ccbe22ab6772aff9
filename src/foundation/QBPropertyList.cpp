/*
 * Turns property list bytes into Qt variants through libplist. A file passes existence and size
 * checks, then its bytes go to the binary or the XML parser, chosen by their first eight bytes.
 * The resulting tree is copied recursively into maps and lists and then freed, so nothing returned
 * points into libplist memory.
 */
#include "foundation/QBPropertyList.h"

#include <plist/plist.h>

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <limits>
#include <memory>

#include "foundation/QBLog.h"

namespace {

const QByteArray kBinaryMagic = QByteArrayLiteral("bplist00");
// Deeper nesting than any settings file has; stops hostile input from exhausting the stack.
constexpr int kMaxDepth = 16;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// Copies one node and its children; the node stays owned by the tree. The root is depth 0, so
// values down to depth 16 are read and anything deeper becomes an invalid QVariant. An unreadable
// child still takes its place: a list keeps its length and a map keeps the key.
QVariant plistValue(plist_t node, int depth) {
    if (!node || depth > kMaxDepth) {
        return {};
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value != 0;
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // QVariant consumers get a signed number, so a value with the top bit set comes out
            // negative.
            return static_cast<qint64>(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return value;
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            const QString value = QString::fromUtf8(text ? text : "");
            // libplist hands out a copy of the string, which the caller must free; the QString has
            // its own copy by now.
            std::free(text);
            return value;
        }
        case PLIST_ARRAY: {
            QVariantList list;
            const uint32_t size = plist_array_get_size(node);
            for (uint32_t i = 0; i < size; ++i) {
                list.append(plistValue(plist_array_get_item(node, i), depth + 1));
            }
            return list;
        }
        case PLIST_DICT: {
            QVariantMap map;
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            while (iterator) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iterator, &key, &item);
                // A null key marks the end of the dictionary. The key is a copy to be freed here,
                // while the item belongs to the tree and must not be.
                if (!key) {
                    break;
                }
                map.insert(QString::fromUtf8(key), plistValue(item, depth + 1));
                std::free(key);
            }
            std::free(iterator);
            return map;
        }
        default:
            return {};
    }
}

}  // namespace

std::optional<QVariantMap> QBPropertyList::dictionaryFromData(const QByteArray& data) {
    // libplist takes a 32-bit length, so a larger size has to be refused before the cast below
    // would cut it short.
    if (data.isEmpty() || data.size() > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    plist_t parsed = nullptr;
    const auto length = static_cast<uint32_t>(data.size());
    if (data.startsWith(kBinaryMagic)) {
        plist_from_bin(data.constData(), length, &parsed);
    } else {
        plist_from_xml(data.constData(), length, &parsed);
    }
    // A failed parse leaves the pointer null, which the next check catches. From here on each
    // return path frees the tree.
    const PlistPtr root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        return std::nullopt;
    }
    return plistValue(root.get(), 0).toMap();
}

std::optional<QVariantMap> QBPropertyList::dictionaryFromFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    const QString name = info.fileName();
    if (info.size() > kMaxFileBytes) {
        QB_LOG_WARN("app", "property list {} is too large ({} bytes); not read", name, info.size());
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QB_LOG_WARN("app", "property list {} cannot be read: {}", name, file.errorString());
        return std::nullopt;
    }
    // The read is bounded too, so a file that grew after the size check still cannot take more
    // memory than the limit.
    std::optional<QVariantMap> dictionary = dictionaryFromData(file.read(kMaxFileBytes));
    if (!dictionary) {
        QB_LOG_WARN("app", "property list {} is damaged or not a dictionary; ignored", name);
    }
    return dictionary;
}
