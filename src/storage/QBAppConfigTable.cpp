/*
 * Reads and writes settings rows with fixed SQL whose values are bound as parameters. Each call
 * runs its statement in a withDatabase block and copies the outcome into locals, which are judged
 * after the block. Statement failures carry the database's own code and message, while -1 marks
 * the two cases found here: a database that is not open and a key without a row.
 */
#include "storage/QBAppConfigTable.h"

#include "storage/QBResultSet.h"

namespace {

const QString kSelectAllSettings = QStringLiteral("SELECT * FROM AppConfig");
const QString kInsertSetting =
    QStringLiteral("INSERT INTO AppConfig (configKey,configValue) VALUES (?,?)");
const QString kUpdateValue =
    QStringLiteral("UPDATE AppConfig SET configValue = ? WHERE configKey = ?");

// The error pointer is optional: with null the text is dropped and the caller has only the return
// value.
void setError(QBError* error, int code, const QString& text) {
    if (error) {
        *error = QBError(QBDatabaseQueue::kErrorDomain, code, text);
    }
}

void setSettingsNotOpen(QBError* error) {
    setError(error, -1, QStringLiteral("The settings database is not open"));
}

}  // namespace

QList<QBAppConfigModel> QBAppConfigTable::allModels(QBError* error) const {
    QList<QBAppConfigModel> models;
    bool failed = false;
    const bool open = withDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(kSelectAllSettings);
        if (!rows.isValid()) {
            failed = true;
            setError(error, db.lastErrorCode(),
                     QStringLiteral("Reading settings failed: %1").arg(db.lastErrorMessage()));
            // Leaves only the lambda, so withDatabase can still return true; failed carries the
            // outcome to the final return.
            return;
        }
        while (rows.next()) {
            models.append(QBAppConfigModel(rows.stringForColumn(kConfigKeyColumn),
                                           rows.stringForColumn(kConfigValueColumn)));
        }
    });
    if (!open) {
        setSettingsNotOpen(error);
    }
    return open && !failed ? models : QList<QBAppConfigModel>();
}

bool QBAppConfigTable::insertModel(const QBAppConfigModel& model, QBError* error) const {
    bool inserted = false;
    const bool open = withDatabase([&](QBDatabase& db) {
        inserted = db.executeUpdate(kInsertSetting, {model.configKey(), model.configValue()});
        if (!inserted) {
            setError(error, db.lastErrorCode(),
                     QStringLiteral("Saving the setting failed: %1").arg(db.lastErrorMessage()));
        }
    });
    if (!open) {
        setSettingsNotOpen(error);
    }
    return open && inserted;
}

bool QBAppConfigTable::updateModel(const QBAppConfigModel& model, QBError* error) const {
    // The arguments change places here: updateValue takes the value first and the key second, in
    // the order of the marks in kUpdateValue.
    return updateValue(model.configValue(), model.configKey(), error);
}

bool QBAppConfigTable::updateValue(const QString& value, const QString& key, QBError* error) const {
    bool updated = false;
    const bool open = withDatabase([&](QBDatabase& db) {
        if (!db.executeUpdate(kUpdateValue, {value, key})) {
            setError(error, db.lastErrorCode(),
                     QStringLiteral("Saving the setting failed: %1").arg(db.lastErrorMessage()));
            return;
        }
        // An UPDATE that matches no row still succeeds in SQL, so the row count decides. Writing
        // the value a row already holds counts as a change and returns true.
        updated = db.changes() > 0;
        if (!updated) {
            setError(error, -1, QStringLiteral("No setting has that key"));
        }
    });
    if (!open) {
        setSettingsNotOpen(error);
    }
    return open && updated;
}
