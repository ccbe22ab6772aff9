#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "storage/QBAccountTableBase.h"

class QBResultSet;

// The group changes this account asked the app server for whose follow-up (the command to the
// members, the tips line, the local state) may not have run yet (table "IMGroupChange"). A
// change is written before its request goes out and deleted once its follow-up has run, so a
// row left behind belongs to a client that ended in between.
//
// Writes return true only when a row was written; on a database that is not open every write
// returns false and every read returns nothing.
class QBIMGroupChangeTable : public QBAccountTableBase {
public:
    struct Change {
        qint64 uid = 0;
        QString groupId;
        // The group command number of the change.
        quint64 cmd = 0;
        // The members it concerns (a removal); empty for the account itself.
        QStringList members;
        // The tips line it writes, and the message id the line goes out under.
        QString tips;
        QString tipsId;
        // The server answered that it took the change.
        bool answered = false;
        // Seconds since 1970 when it was asked for.
        double time = 0;
    };

    static inline const QString kTableName = QStringLiteral("IMGroupChange");
    static inline const QString kColumnId = QStringLiteral("id");
    static inline const QString kColumnGroupId = QStringLiteral("groupId");
    static inline const QString kColumnCmd = QStringLiteral("cmd");
    static inline const QString kColumnMembers = QStringLiteral("members");
    static inline const QString kColumnTips = QStringLiteral("tips");
    static inline const QString kColumnTipsId = QStringLiteral("tipsId");
    static inline const QString kColumnAnswered = QStringLiteral("answered");
    static inline const QString kColumnTime = QStringLiteral("time");

    explicit QBIMGroupChangeTable(std::shared_ptr<QBDatabaseQueue> queue);

    // Every change, oldest first.
    QList<Change> allChanges() const;
    // On success the change's uid becomes the new row id. A change without a group id is not
    // written.
    bool insertChange(Change& change) const;
    bool markAnswered(qint64 uid) const;
    bool deleteById(qint64 uid) const;

protected:
    const char* logName() const override { return "group change"; }

private:
    static Change changeWithResultSet(const QBResultSet& row);
};
