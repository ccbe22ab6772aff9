/*
 * Writes searchable texts to a full-text table and finds ids by the beginnings of typed words.
 * Typed text and ids are both cut into words by tokens(), which must split as the index does, and
 * the words become the MATCH expressions of searches and deletes. Batch writes run in one
 * transaction, where returning false from the block gives up the whole batch. A directory merge
 * first calls storedRowsOfIds and passes its result to replaceChangedItems, which writes only the
 * differences. Both public searches go through search(), which can be stopped midway.
 */
#include "storage/QBSearchContactTable.h"

#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "storage/QBBulkStatement.h"
#include "storage/QBResultSet.h"

namespace {

// How many virtual-machine steps of a search query run between two asks whether it is still
// wanted: a few hundred microseconds.
constexpr int kWantedCheckSteps = 4000;

// Works on UTF-16 units: both halves of a surrogate pair are above 0x80, so a character outside
// the basic plane is never split.
bool isTokenCharacter(QChar ch) {
    const char16_t unit = ch.unicode();
    return unit >= 0x80 || (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'z') ||
           (unit >= u'A' && unit <= u'Z');
}

// Adds one row through a statement of kInsertSql.
bool insertRow(QBBulkStatement& insert, const QBSearchContactItem& item) {
    // The bind positions follow the column order of kInsertSql: id, type, data. The first failing
    // step skips the rest, so no half-bound row is run.
    return insert.bindText(1, item.cid()) &&
           insert.bindInteger(2, static_cast<qint64>(item.type())) &&
           insert.bindText(3, item.data()) && insert.run();
}

// Turns the id into a phrase for the index: "a-1@x" becomes "a 1 x" in quotes. An id such as
// "a.1.x" gives the same phrase, which is why the id itself is passed as well for the exact
// comparison. An id of punctuation alone has no words to match and takes the statement that scans.
bool deleteRows(QBDatabase& db, const QString& id, quint64 type) {
    const QStringList words = QBSearchContactTable::tokens(id);
    const QVariant typeValue = static_cast<qint64>(type);
    if (words.isEmpty()) {
        return db.executeUpdate(QBSearchContactTable::kDeleteByIdSql, {id, typeValue});
    }
    const QString phrase = QLatin1Char('"') + words.join(QLatin1Char(' ')) + QLatin1Char('"');
    return db.executeUpdate(QBSearchContactTable::kDeleteByIdWordsSql, {phrase, id, typeValue});
}

}  // namespace

// Characters outside words only separate and are dropped: "O'Brien-7" gives "O", "Brien", "7".
// Case is kept, and text without a word gives an empty list.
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

// Typing anna o'neil 42 gives "anna*" "o neil*" (id:42* OR data:42*). The spaces between terms
// mean AND, and within a phrase only the last word is a prefix. A typed piece without token
// characters, such as "--", is skipped rather than adding an empty phrase.
QString QBSearchContactTable::prefixMatchExpression(const QString& text) {
    QStringList terms;
    for (const QString& typed :
         text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const QStringList words = tokens(typed);
        if (words.isEmpty()) {
            continue;
        }
        // Only a lone number needs the column filter: the type column holds a single number, so a
        // phrase of several words cannot match there.
        if (words.size() == 1 && QBString::qb_isPureInt(words.first())) {
            // The type column holds a number, which a typed number must not find. A column
            // filter cannot take a quoted phrase, so the digits (nothing else) stand bare.
            terms.append(QStringLiteral("(id:%1* OR data:%1*)").arg(words.first()));
        } else {
            // Only token characters go inside the quotes: nothing typed can close the phrase,
            // and the tokenizer would drop the rest anyway.
            terms.append(QLatin1Char('"') + words.join(QLatin1Char(' ')) + QStringLiteral("*\""));
        }
    }
    return terms.join(QLatin1Char(' '));
}

// Removes nothing: a second call for the same id and type adds a second row beside the first.
bool QBSearchContactTable::updateSearchItem(const QBSearchContactItem& item) {
    bool ok = false;
    const bool open = withDatabase([&](QBDatabase& db) {
        ok = db.executeUpdate(kInsertSql,
                              {item.cid(), static_cast<qint64>(item.type()), item.data()});
    });
    if (!open) {
        logClosed("updateSearchItem");
    }
    return ok;
}

bool QBSearchContactTable::updateSearchItems(const QList<QBSearchContactItem>& items) {
    if (!isOpen("updateSearchItems")) {
        return false;
    }
    if (items.isEmpty()) {
        return true;
    }
    return inTransaction([&](QBDatabase& db) {
        // Each id and type is deleted once, and all deletes come before the first insert; deleting
        // while inserting could remove rows just added. Texts "Ann" and "Ann Lee" for one contact
        // and "Bob" for another take two deletes and three inserts.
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
        QBBulkStatement insert(db, kInsertSql);
        for (const QBSearchContactItem& item : items) {
            if (!insertRow(insert, item)) {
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
    return insertRows(rowsOfItems(items));
}

QBBulkRows QBSearchContactTable::rowsOfItems(const QList<QBSearchContactItem>& items) {
    // Three values per row, added in the order of kInsertSql's placeholders, because insertRows
    // runs the rows through that statement.
    QBBulkRows rows(3);
    rows.reserve(items.size(), items.size() * 48);
    for (const QBSearchContactItem& item : items) {
        rows.addText(item.cid());
        rows.addInteger(static_cast<qint64>(item.type()));
        rows.addText(item.data());
    }
    return rows;
}

bool QBSearchContactTable::insertRows(const QBBulkRows& rows) {
    if (!isOpen("insertRows")) {
        return false;
    }
    if (rows.isEmpty()) {
        return true;
    }
    return inTransaction([&](QBDatabase& db) {
        // One statement run once per row: a directory adds hundreds of thousands of rows, and
        // the per-call statement lookup and value conversion would cost as much as the index.
        QBBulkStatement insert(db, kInsertSql);
        for (qsizetype row = 0; row < rows.rowCount(); ++row) {
            if (!insert.runRow(rows, row)) {
                return false;
            }
        }
        return true;
    });
}

size_t QBSearchContactTable::textHash(const QString& text) {
    // A fixed seed: hashes are compared within one replacement only, but must not vary by run.
    return qHash(QStringView(text), size_t{0x5eed5eed});
}

// The cost is one pass over the type's rows however few ids are asked for, so this suits large
// batches. An id without rows gets no entry in the result.
QBSearchContactTable::StoredRows QBSearchContactTable::storedRowsOfIds(const QSet<QString>& ids,
                                                                       quint64 type) const {
    StoredRows stored;
    if (ids.isEmpty()) {
        return stored;
    }
    stored.reserve(ids.size());
    const bool open = withDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(kStoredRowsSql, {static_cast<qint64>(type)});
        while (rows.next()) {
            QString id = rows.stringForColumn("id");
            if (ids.contains(id)) {
                stored[id].append(
                    {rows.longLongForColumn("docid"), textHash(rows.stringForColumn("data"))});
            }
        }
    });
    if (!open) {
        logClosed("storedRowsOfIds");
    }
    return stored;
}

// The stored rows must still describe the table, since a row missing from them is neither kept nor
// deleted here. Example: an id has "Ann" and "Old" stored, and the items are "Ann", "New", "New".
// "Ann" is matched and its count falls to 0, the docid of "Old" becomes obsolete, and "New" is
// inserted twice.
bool QBSearchContactTable::replaceChangedItems(const QStringList& ids, quint64 type,
                                               const QList<QBSearchContactItem>& items,
                                               const StoredRows& stored) {
    if (!isOpen("replaceChangedItems")) {
        return false;
    }
    // Per id, how many rows of each text the items want.
    QHash<QString, QHash<size_t, int>> wanted;
    wanted.reserve(ids.size());
    for (const QString& id : ids) {
        // Creates an empty entry, so an id without items loses all its stored rows. Items whose id
        // is not listed find no entry and are ignored.
        wanted[id];
    }
    for (const QBSearchContactItem& item : items) {
        const auto it = wanted.find(item.cid());
        if (it != wanted.end() && item.type() == type) {
            ++(*it)[textHash(item.data())];
        }
    }
    // Stored rows that an item still wants stay (and satisfy it); the rest go.
    QList<qint64> obsolete;
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        for (const StoredRow& row : stored.value(it.key())) {
            const auto count = it->find(row.textHash);
            if (count != it->end() && *count > 0) {
                --*count;
            } else {
                obsolete.append(row.docid);
            }
        }
    }
    return inTransaction([&](QBDatabase& db) {
        QBBulkStatement remove(db, kDeleteByDocidSql);
        for (const qint64 docid : std::as_const(obsolete)) {
            if (!remove.bindInteger(1, docid) || !remove.run()) {
                return false;
            }
        }
        QBBulkStatement insert(db, kInsertSql);
        for (const QBSearchContactItem& item : items) {
            const auto it = wanted.find(item.cid());
            if (it == wanted.end() || item.type() != type) {
                continue;
            }
            const auto count = it->find(textHash(item.data()));
            if (count == it->end() || *count == 0) {
                continue;  // already stored
            }
            --*count;
            if (!insertRow(insert, item)) {
                return false;
            }
        }
        return true;
    });
}

// The flag and the SQL must agree: kSearchContactsSql has a second placeholder for the contact
// type, kSearchSql has only the expression.
QList<QBSearchContactItem> QBSearchContactTable::search(const char* operation, const QString& text,
                                                        const QString& sql, bool contactsOnly,
                                                        const IsWanted& isWanted) const {
    QList<QBSearchContactItem> items;
    const QString expression = prefixMatchExpression(text);
    if (!isOpen(operation)) {
        return items;
    }
    if (expression.isEmpty()) {
        return items;
    }
    const QVariant contactType = static_cast<qint64>(QBSearchContactItem::kContactType);
    const QVariantList values =
        contactsOnly ? QVariantList{expression, contactType} : QVariantList{expression};
    withDatabase([&](QBDatabase& db) {
        // Only this query runs on the connection while the block runs, so the handler stops
        // nothing else.
        struct Check {
            const IsWanted* isWanted;
            bool stopped = false;
        } check{&isWanted};
        if (isWanted) {
            sqlite3_progress_handler(
                db.handle(), kWantedCheckSteps,
                [](void* context) {
                    auto* state = static_cast<Check*>(context);
                    // Once stopped, isWanted is not asked again. The nonzero return makes SQLite
                    // interrupt the statement, so next() returns false and the reading loop ends.
                    state->stopped = state->stopped || !(*state->isWanted)();
                    return state->stopped ? 1 : 0;
                },
                &check);
        }
        {
            // The inner block destroys the result set, and so releases the statement, before the
            // handler is removed.
            QSet<QString> seen;
            QBResultSet rows = db.executeQuery(sql, values);
            while (rows.next()) {
                const QString id = rows.stringForColumn("id");
                // The first row of an id decides the type reported; its further rows are skipped.
                if (!seen.contains(id)) {
                    seen.insert(id);
                    items.append(QBSearchContactItem(
                        id, static_cast<quint64>(rows.longLongForColumn("type"))));
                }
            }
        }
        if (isWanted) {
            // The handler points to check, which lives on this block's stack, and must be gone
            // before the block ends: the connection's next query would otherwise call it with a
            // dangling pointer.
            sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
        }
        if (check.stopped) {
            // Rows read before the stop are dropped, so a partial list is not taken for a full
            // answer.
            items.clear();
        }
    });
    return items;
}

QList<QBSearchContactItem> QBSearchContactTable::searchWithText(const QString& text,
                                                                const IsWanted& isWanted) const {
    return search("searchWithText", text, kSearchSql, false, isWanted);
}

QList<QBSearchContactItem> QBSearchContactTable::searchContactsWithText(
    const QString& text, const IsWanted& isWanted) const {
    return search("searchContactsWithText", text, kSearchContactsSql, true, isWanted);
}
