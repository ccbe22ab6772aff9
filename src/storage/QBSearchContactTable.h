#pragma once

#include <functional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "model/contacts/QBSearchContactItem.h"
#include "storage/QBAccountTableBase.h"
#include "storage/QBBulkRows.h"

// The full-text index of an account (the FTS3 table VCTSearch: id, type, data), over the
// people and groups it knows. One row holds one searchable text of one thing.
//
// What the user types is never read as query syntax: each word becomes a quoted phrase with a
// prefix star, so quotes, OR, NOT, NEAR, "-", "*", ":" and parentheses are plain text. A row
// matches when every typed word is found in its text or in the words of its id, never in the
// type digit. Deletes remove the rows of exactly one id and type.
//
// Every call runs synchronously on the account's database queue. Writes return false when the
// database is not open or a statement fails (a replacement is then rolled back whole); reads
// return nothing in those cases. Both are logged.
class QBSearchContactTable : public QBAccountTableBase {
public:
    static inline const QString kTableName = QStringLiteral("VCTSearch");

    static inline const QString kInsertSql =
        QStringLiteral("INSERT INTO VCTSearch (id, type, data) VALUES (?,?,?)");
    // Every row of a type, read from the table's content without the index.
    static inline const QString kStoredRowsSql =
        QStringLiteral("SELECT docid, id, data FROM VCTSearch WHERE CAST(type AS INTEGER) = ?");
    static inline const QString kDeleteByDocidSql =
        QStringLiteral("DELETE FROM VCTSearch WHERE docid = ?");
    // The index narrows the rows to those whose id holds the id's words in order; the exact
    // comparison then keeps only this id and type, whatever other ids share those words.
    static inline const QString kDeleteByIdWordsSql = QStringLiteral(
        "DELETE FROM VCTSearch WHERE docid IN "
        "(SELECT docid FROM VCTSearch WHERE id MATCH ? AND id = ? AND CAST(type AS INTEGER) = ?)");
    // An id without words cannot use the index.
    static inline const QString kDeleteByIdSql =
        QStringLiteral("DELETE FROM VCTSearch WHERE id = ? AND CAST(type AS INTEGER) = ?");
    // One MATCH over the whole row, so that the words typed may be found in different columns
    // of it (a name and a word of the address); the expression keeps them off the type column.
    // Rows come back once per matching text and are reduced to one per id while they are read,
    // which is cheaper than DISTINCT's sort.
    static inline const QString kSearchSql =
        QStringLiteral("SELECT id, type FROM VCTSearch WHERE VCTSearch MATCH ?");
    static inline const QString kSearchContactsSql = QStringLiteral(
        "SELECT id, type FROM VCTSearch WHERE VCTSearch MATCH ? AND CAST(type AS INTEGER) = ?");

    using QBAccountTableBase::QBAccountTableBase;

    // Adds one row.
    bool updateSearchItem(const QBSearchContactItem& item);
    // Replaces the rows of the things the items belong to (as a rule one thing) with the items,
    // in one transaction. An empty list changes nothing.
    bool updateSearchItems(const QList<QBSearchContactItem>& items);
    // Removes the rows of exactly this id and type.
    bool deleteItemsById(const QString& id, quint64 type);

    // Batch calls for the directory merge, which touches up to every contact at once.
    // Adds the items in one transaction and removes nothing: for things that have no rows yet.
    bool insertSearchItems(const QList<QBSearchContactItem>& items);
    // The same in two steps, so that the rows can be made ready on another thread than the
    // one that writes them.
    static QBBulkRows rowsOfItems(const QList<QBSearchContactItem>& items);
    bool insertRows(const QBBulkRows& rows);
    // A stored row as a replacement compares it: its docid and a 64-bit hash of its text.
    struct StoredRow {
        qint64 docid = 0;
        size_t textHash = 0;
    };
    using StoredRows = QHash<QString, QList<StoredRow>>;
    static size_t textHash(const QString& text);
    // The rows of this type whose id is one of ids, by id, read in one pass over the table.
    StoredRows storedRowsOfIds(const QSet<QString>& ids, quint64 type) const;
    // Makes the rows of these ids (of this type) hold exactly the items' texts, one row per
    // item, given their stored rows: rows whose text stays are kept, the others deleted, and
    // only new texts are added. One transaction. When a directory re-sync changes one field of
    // everybody, this writes one row per person instead of rewriting all of them.
    bool replaceChangedItems(const QStringList& ids, quint64 type,
                             const QList<QBSearchContactItem>& items, const StoredRows& stored);
    // While a search runs, isWanted is asked every few thousand steps of the query; once it
    // answers false the query stops and the search answers nothing. A search a newer text
    // overtook so gives the account's database back at once instead of finishing.
    using IsWanted = std::function<bool()>;

    // Things with a row whose text (or whose id) has words beginning with every word typed;
    // one item per id (id and type, no text), in no particular order.
    QList<QBSearchContactItem> searchWithText(const QString& text,
                                              const IsWanted& isWanted = {}) const;
    // The same, contacts only.
    QList<QBSearchContactItem> searchContactsWithText(const QString& text,
                                                      const IsWanted& isWanted = {}) const;

    // The words of a text as the index's default tokenizer splits it: runs of ASCII letters
    // and digits or of non-ASCII characters.
    static QStringList tokens(const QString& text);
    // The match expression of what the user typed: one quoted phrase with a prefix star per
    // word, all of which must match; a word that is a lone number is looked for in the id and
    // data columns only. Empty when the text holds nothing searchable.
    static QString prefixMatchExpression(const QString& text);

private:
    const char* logName() const override { return "search index"; }
    QList<QBSearchContactItem> search(const char* operation, const QString& text,
                                      const QString& sql, bool contactsOnly,
                                      const IsWanted& isWanted) const;
};
