#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

#include "foundation/QBBaseManager.h"
#include "foundation/QBError.h"
#include "ui/shell/QBCheckUpdateWindowController.h"
#include "ui/shell/QBUpdateWindowController.h"
#include "ui/shell/QBVersionModel.h"

class QEventLoop;
class QWidget;

// The update check: asks the app server for the newest version of the client's distribution
// channel, compares it with the running version and shows an offer, an "already the latest"
// notice or a "check failed" notice. A forced offer closes the main window first and ends the
// application in order after its download button. Main thread only.
class QBVersionManager : public QObject, public QBBaseManager {
    Q_OBJECT

public:
    static inline const QString kChannelKey = QStringLiteral("c");
    static inline const QString kVersionKey = QStringLiteral("v");
    static inline const QString kDataKey = QStringLiteral("data");
    static inline const QString kReplyVersionKey = QStringLiteral("version");
    static inline const QString kReplyForcedKey = QStringLiteral("forced");
    static inline const QString kReplyUpdateKey = QStringLiteral("update");
    static inline const QString kReplyUrlKey = QStringLiteral("url");
    // The status windows' size (checking, latest, failed).
    static constexpr int kStatusWidth = 400;
    static constexpr int kStatusHeight = 130;
    // A running version is compared only when it has this many parts.
    static constexpr int kVersionParts = 3;

    using JsonSuccess = std::function<void(const QJsonObject&)>;
    using Failure = std::function<void(const QBError&)>;

    // What the manager reaches outside itself; tests replace every piece.
    struct Dependencies {
        // POSTs the parameters to "app/mac"; exactly one callback runs, on the main thread.
        std::function<void(const QVariantMap& params, JsonSuccess, Failure)> fetchVersionInfo;
        // The channel sent as "c".
        std::function<QString()> channel;
        // The running version; empty: the application's version (set from the build).
        QString runningVersion;
        // Opens a web address in the default browser.
        std::function<bool(const QUrl&)> openUrl;
        // The window that counts as the main window (none: null).
        std::function<QWidget*()> mainWindow;
        // Ends the application in order after a forced download.
        std::function<void()> terminateForUpdate;
    };

    // Over the shared API client, the app settings, the default browser and the app delegate.
    static Dependencies defaultDependencies();
    static QBVersionManager& sharedManager();

    explicit QBVersionManager(Dependencies dependencies = defaultDependencies(),
                              QObject* parent = nullptr);
    ~QBVersionManager() override;

    // The menu command: a manual check with the checking window.
    void checkUpdate();
    // A silent check that shows only an offer.
    void backgroundCheckUpdate();

    QString fetchVerion() const;
    QString fetchDetailVersion() const;

    // Both callbacks (when set) arrive on the main thread; exactly one runs.
    void asyncFetchVersionInfoWithSuccess(std::function<void(const QBVersionModel&)> success,
                                          Failure failure);
    // The model for the reply's "data" value; anything but an object gives an empty model.
    QBVersionModel updateInfoWithVersionInfo(const QJsonValue& data) const;

    // Whether server names a newer version than running: both have the same number of parts,
    // running has exactly three, and the first part that differs (compared as whole numbers,
    // each the part's leading digits, none = 0) is greater on the server's side.
    static bool isNewerVersion(const QString& running, const QString& server);

    // The result notices run modally until their button is pressed.
    void popAlreadyLatestVersionWindow();
    void popFailWindow();
    void manualCheckUpdate();
    // A forced offer runs modally until the application ends; an optional one opens as a modal
    // dialog over the main window (Escape cancels it) and is deleted when it finishes.
    void popUpdateInfoWithVersionModel(const QBVersionModel& model);

    // Leaves the running modal window's loop (its button does this; tests too).
    void stopModal();
    bool isRunningModal() const { return m_modalLoop != nullptr; }

    QBCheckUpdateWindowController* checkUpdateWC() const { return m_checkUpdateWC; }
    // The result window, made on first use and reused.
    QBCheckUpdateWindowController* updateStatusWC();
    QBUpdateWindowController* updateWC() const { return m_updateWC; }

Q_SIGNALS:
    // A modal window is about to run its loop (tests drive it from here).
    void willRunModal(QWidget* window);

private:
    void runModal(QWidget* window);
    // Every status window (checking, latest, failed) has the one fixed size.
    static void fixStatusWindowSize(QWidget* window);
    void closeCheckingWindow();
    void confirmUpdate(const QBVersionModel& model);

    Dependencies m_deps;
    QPointer<QBCheckUpdateWindowController> m_checkUpdateWC;
    QPointer<QBCheckUpdateWindowController> m_updateStatusWC;
    QPointer<QBUpdateWindowController> m_updateWC;
    QEventLoop* m_modalLoop = nullptr;
};
