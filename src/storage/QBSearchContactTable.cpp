#include "storage/QBSearchContactTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include "foundation/QBLog.h"
#include "storage/QBResultSet.h"

namespace {

QVariant text(const QString& value) {
    return value.isNull() ? QVariant() : QVariant(value);
}

void logClosed(const char* operation) {
    QB_LOG_ERROR("db", "search index {}: the account database is not open", operation);
}

bool isTokenCharacter(QChar ch) {
    const char16_t unit = ch.unicode();
    return unit >= 0x80 || (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'z') ||
           (unit >= u'A' && unit <= u'Z');
}

bool deleteRows(QBDatabase& db, const QString& id, quint64 type) {
    const QStringList words = QBSearchContactTable::tokens(id);
    const QVariant typeValue = static_cast<qint64>(type);
    if (words.isEmpty()) {
        return db.executeUpdate(QBSearchContactTable::kDeleteByIdSql, {text(id), typeValue});
    }
    const QString phrase = QLatin1Char('"') + words.join(QLatin1Char(' ')) + QLatin1Char('"');
    return db.executeUpdate(QBSearchContactTable::kDeleteByIdWordsSql,
                            {phrase, text(id), typeValue});
}

}  // namespace

QStringList QBSearchContactTable::tokens(const QString& text) {
    QStringList words;
    QString word;
    for (const QChar ch : text) {
        if (isTokenCharacter(ch)) {
            word.append(ch);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty()) {
        words.append(word);
    }
    return words;
}

QString QBSearchContactTable::prefixMatchExpression(const QString& text) {
    QStringList phrases;
    for (const QString& typed :
         text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // Only token characters go inside the quotes: nothing typed can close the phrase, and
        // the tokenizer would drop the rest anyway.
        const QStringList words = tokens(typed);
        if (!words.isEmpty()) {
            phrases.append(QLatin1Char('"') + words.join(QLatin1Char(' ')) + QStringLiteral("*\""));
        }
    }
    return phrases.join(QLatin1Char(' '));
}

bool QBSearchContactTable::updateSearchItem(const QBSearchContactItem& item) {
    bool ok = false;
    const bool open = withDatabase([&](QBDatabase& db) {
        ok = db.executeUpdate(
            kInsertSql, {text(item.cid()), static_cast<qint64>(item.type()), text(item.data())});
    });
    if (!open) {
        logClosed("updateSearchItem");
    }
    return ok;
}

bool QBSearchContactTable::updateSearchItems(const QList<QBSearchContactItem>& items) {
    if (!dbQueue()) {
        logClosed("updateSearchItems");
        return false;
    }
    if (items.isEmpty()) {
        return true;
    }
    return inTransaction([&](QBDatabase& db) {
        QSet<std::pair<QString, quint64>> replaced;
        for (const QBSearchContactItem& item : items) {
            const std::pair<QString, quint64> thing{item.cid(), item.type()};
            if (!replaced.contains(thing)) {
                replaced.insert(thing);
                if (!deleteRows(db, item.cid(), item.type())) {
                    return false;
                }
            }
        }
        for (const QBSearchContactItem& item : items) {
            if (!db.executeUpdate(kInsertSql, {text(item.cid()), static_cast<qint64>(item.type()),
                                               text(item.data())})) {
                return false;
            }
        }
        return true;
    });
}

bool QBSearchContactTable::deleteItemsById(const QString& id, quint64 type) {
    bool ok = false;
    const bool open = withDatabase([&](QBDatabase& db) { ok = deleteRows(db, id, type); });
    if (!open) {
        logClosed("deleteItemsById");
    }
    return ok;
}

bool QBSearchContactTable::insertSearchItems(const QList<QBSearchContactItem>& items) {
    if (!dbQueue()) {
        logClosed("insertSearchItems");
        return false;
    }
    if (items.isEmpty()) {
        return true;
    }
    return inTransaction([&](QBDatabase& db) {
        // One statement stepped once per row: a directory adds hundreds of thousands of rows,
        // and the per-call statement lookup and value conversion would cost as much as the
        // index itself. Texts are bound in place as UTF-16.
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = kInsertSql.toUtf8();
        if (sqlite3_prepare_v2(db.handle(), sql.constData(), static_cast<int>(sql.size()),
                               &statement, nullptr) != SQLITE_OK) {
            QB_LOG_ERROR("db", "search index insertSearchItems: {}", db.lastErrorMessage());
            sqlite3_finalize(statement);
            return false;
        }
        const auto bindText = [statement](int position, const QString& value) {
            if (value.isNull()) {
                return sqlite3_bind_null(statement, position);
            }
            return sqlite3_bind_text16(statement, position, value.utf16(),
                                       static_cast<int>(value.size() * sizeof(char16_t)),
                                       SQLITE_STATIC);
        };
        bool ok = true;
        for (const QBSearchContactItem& item : items) {
            ok = bindText(1, item.cid()) == SQLITE_OK &&
                 sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(item.type())) ==
                     SQLITE_OK &&
                 bindText(3, item.data()) == SQLITE_OK && sqlite3_step(statement) == SQLITE_DONE;
            sqlite3_reset(statement);
            if (!ok) {
                QB_LOG_ERROR("db", "search index insertSearchItems: {}", db.lastErrorMessage());
                break;
            }
        }
        sqlite3_finalize(statement);
        return ok;
    });
}

bool QBSearchContactTable::deleteItemsByIds(const QStringList& ids, quint64 type) {
    if (!dbQueue()) {
        logClosed("deleteItemsByIds");
        return false;
    }
    if (ids.isEmpty()) {
        return true;
    }
    const QString list = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
    return inTransaction([&](QBDatabase& db) {
        return db.executeUpdate(kDeleteByIdListSql, {static_cast<qint64>(type), list});
    });
}

QList<QBSearchContactItem> QBSearchContactTable::search(const char* operation, const QString& text,
                                                        const QString& sql,
                                                        bool contactsOnly) const {
    QList<QBSearchContactItem> items;
    const QString expression = prefixMatchExpression(text);
    if (!dbQueue()) {
        logClosed(operation);
        return items;
    }
    if (expression.isEmpty()) {
        return items;
    }
    const QVariant contactType = static_cast<qint64>(QBSearchContactItem::kContactType);
    const QVariantList values = contactsOnly
                                    ? QVariantList{expression, contactType, expression, contactType}
                                    : QVariantList{expression, expression};
    withDatabase([&](QBDatabase& db) {
        QSet<QString> seen;
        QBResultSet rows = db.executeQuery(sql, values);
        while (rows.next()) {
            const QString id = rows.stringForColumn(QStringLiteral("id"));
            if (!seen.contains(id)) {
                seen.insert(id);
                items.append(QBSearchContactItem(
                    id, static_cast<quint64>(rows.longLongForColumn(QStringLiteral("type")))));
            }
        }
    });
    return items;
}

QList<QBSearchContactItem> QBSearchContactTable::searchWithText(const QString& text) const {
    return search("searchWithText", text, kSearchSql, false);
}

QList<QBSearchContactItem> QBSearchContactTable::searchContactsWithText(const QString& text) const {
    return search("searchContactsWithText", text, kSearchContactsSql, true);
}
