/*
 * Runs an update check from the request to the window that reports it. The reply becomes a
 * QBVersionModel, and its update flag, worked out here from the two versions, decides whether an
 * offer appears. A manual check shows a checking window, and m_checkUpdateWC doubles as the sign
 * that the answer is still wanted; a background check only logs its failures. Notices and forced
 * offers block in a nested event loop until stopModal(), while an optional offer is handed to
 * QBModalWindow. Callbacks hold QPointers, since a reply can arrive after the manager or a window
 * is gone.
 */
#include "ui/shell/QBVersionManager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QWidget>

#include "foundation/QBJson.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "server/QBAppSetting.h"
#include "server/QBServerAPI.h"
#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBModalWindow.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/QBCheckUpdateViewController.h"
#include "ui/shell/QBCheckUpdateWindowController.h"
#include "ui/shell/QBUpdateViewController.h"
#include "ui/shell/QBUpdateWindow.h"
#include "ui/shell/QBUpdateWindowController.h"

namespace {

// The part's leading decimal digits without leading zeros ("" for none, which counts as 0).
QStringView leadingNumber(QStringView part) {
    qsizetype end = 0;
    // Stops at the first character that is not an ASCII digit: "12beta" gives "12", "beta" gives
    // an empty view.
    while (end < part.size() && part[end] >= u'0' && part[end] <= u'9') {
        ++end;
    }
    QStringView digits = part.first(end);
    // Zeros must go because compareNumbers() goes by length first: "007" becomes "7", and "0"
    // becomes empty, equal to a part without digits.
    while (!digits.isEmpty() && digits.front() == u'0') {
        digits = digits.sliced(1);
    }
    return digits;
}

// Compares as whole numbers of any length: the longer digit run is the greater.
int compareNumbers(QStringView a, QStringView b) {
    // "10" against "9" is two digits against one, so it is greater, though as text it would sort
    // first. Nothing is converted to an integer, so a long part cannot overflow.
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    // For digit runs of equal length, text order is number order.
    return a.compare(b);
}

}  // namespace

QBVersionManager::Dependencies QBVersionManager::defaultDependencies() {
    Dependencies deps;
    deps.fetchVersionInfo = [](const QVariantMap& params, JsonSuccess success, Failure failure) {
        QBServerAPI::shared().getAppNewVersionWithParams(params, std::move(success),
                                                         std::move(failure));
    };
    deps.channel = [] { return QBAppSetting::shared().channel(); };
    deps.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    deps.mainWindow = []() -> QWidget* {
        AppDelegate* delegate = AppDelegate::shared();
        return delegate ? delegate->mainWindow() : nullptr;
    };
    deps.terminateForUpdate = [] {
        if (AppDelegate* delegate = AppDelegate::shared()) {
            delegate->terminateForUpdate();
        } else {
            // With no delegate to end the application in order, the main event loop is left
            // directly.
            QCoreApplication::exit(0);
        }
    };
    return deps;
}

QBVersionManager& QBVersionManager::sharedManager() {
    // Allocated and not deleted, so its windows are not torn down during static destruction, when
    // the application object may be gone.
    static QBVersionManager* const instance = new QBVersionManager();
    return *instance;
}

QBVersionManager::QBVersionManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

QBVersionManager::~QBVersionManager() {
    stopModal();
    // Deleted here while the manager's members still exist; a controller that is already gone
    // reads as null, and deleting null does nothing.
    delete m_checkUpdateWC.data();
    delete m_updateStatusWC.data();
    delete m_updateWC.data();
}

void QBVersionManager::checkUpdate() {
    manualCheckUpdate();
}

QString QBVersionManager::fetchVerion() const {
    return m_deps.runningVersion.isEmpty() ? QCoreApplication::applicationVersion()
                                           : m_deps.runningVersion;
}

QString QBVersionManager::fetchDetailVersion() const {
    return QString(fetchVerion());
}

void QBVersionManager::asyncFetchVersionInfoWithSuccess(
    std::function<void(const QBVersionModel&)> success, Failure failure) {
    const QVariantMap params{{kChannelKey, m_deps.channel ? m_deps.channel() : QString()},
                             {kVersionKey, fetchDetailVersion()}};
    // Checked inside the main-thread step below, just before use; if the manager has been
    // destroyed by then, the success callback is dropped.
    QPointer<QBVersionManager> self(this);
    m_deps.fetchVersionInfo(
        params,
        [self, success](const QJsonObject& reply) {
            QBMainThread::runOnMainNowOrLater([self, success, reply] {
                if (self && success) {
                    success(self->updateInfoWithVersionInfo(reply.value(kDataKey)));
                }
            });
        },
        [failure](const QBError& error) {
            // Needs nothing from the manager, so a failure is passed on even after the manager is
            // gone; callers check their own pointer.
            QBMainThread::runOnMainNowOrLater([failure, error] {
                if (failure) {
                    failure(error);
                }
            });
        });
}

QBVersionModel QBVersionManager::updateInfoWithVersionInfo(const QJsonValue& data) const {
    QBVersionModel model;
    if (!data.isObject()) {
        // The empty model has its update flag off, so such a reply counts as "no update".
        return model;
    }
    const QJsonObject info = data.toObject();
    model.setVersion(QBJson::string(info.value(kReplyVersionKey)));
    model.setForcedUpdate(QBJson::boolean(info.value(kReplyForcedKey)));
    model.setUpdateInfo(QBJson::string(info.value(kReplyUpdateKey)));
    model.setUrl(QBJson::string(info.value(kReplyUrlKey)));
    // Has to follow setVersion(), whose value it reads. The forced flag alone does not make an
    // offer: the version must be newer too.
    model.setUpdate(isNewerVersion(fetchDetailVersion(), model.version()));
    return model;
}

bool QBVersionManager::isNewerVersion(const QString& running, const QString& server) {
    const QStringList mine = running.split(u'.');
    const QStringList theirs = server.split(u'.');
    // "1.2" against "1.2.1" ends here as not newer, and so does any pair without exactly three
    // parts each.
    if (mine.size() != theirs.size() || mine.size() != kVersionParts) {
        return false;
    }
    for (qsizetype i = 0; i < mine.size(); ++i) {
        // For "1.9.3" against "1.10.0" the first parts are equal, then 9 is less than 10, so the
        // answer is true and the last parts are not looked at.
        const int order = compareNumbers(leadingNumber(mine[i]), leadingNumber(theirs[i]));
        if (order != 0) {
            return order < 0;
        }
    }
    return false;
}

void QBVersionManager::manualCheckUpdate() {
    auto* controller = new QBCheckUpdateWindowController(this);
    QWidget* window = controller->window();
    fixStatusWindowSize(window);
    window->setWindowTitle(QBLocalized(QStringLiteral("UpdatingQuillBox")));
    QBCheckUpdateViewController* content = controller->contentViewController();
    content->setVersionProvider([this] { return fetchVerion(); });
    content->checkingUpdate();
    QPointer<QBCheckUpdateWindowController> weakController(controller);
    QPointer<QBVersionManager> self(this);
    // Cancelling does not stop the request; it clears m_checkUpdateWC, and the late reply then
    // shows nothing. The controller goes through deleteLater() because this block is called from
    // content it still owns.
    content->setActionBlock([weakController, self] {
        if (weakController) {
            weakController->closeWindow();
            weakController->deleteLater();
        }
        if (self) {
            self->m_checkUpdateWC = nullptr;
        }
    });
    controller->showWindow();
    QBBaseWindow::centerOnScreen(window);
    // Must be set before the request starts: a reply delivered at once would find a null pointer
    // and be taken for a cancelled check.
    m_checkUpdateWC = controller;

    asyncFetchVersionInfoWithSuccess(
        [self](const QBVersionModel& model) {
            if (!self || !self->m_checkUpdateWC) {
                return;  // cancelled
            }
            // Closed before the result is shown, because a notice or a forced offer blocks in
            // runModal() and the checking window would stay up meanwhile.
            self->closeCheckingWindow();
            if (model.update()) {
                self->popUpdateInfoWithVersionModel(model);
            } else {
                self->popAlreadyLatestVersionWindow();
            }
        },
        [self](const QBError& error) {
            if (!self || !self->m_checkUpdateWC) {
                return;
            }
            QB_LOG_WARN("ui", "update check failed: {}", error.description());
            self->closeCheckingWindow();
            self->popFailWindow();
        });
}

void QBVersionManager::closeCheckingWindow() {
    if (m_checkUpdateWC) {
        m_checkUpdateWC->closeWindow();
        m_checkUpdateWC->deleteLater();
    }
    // Cleared at once, since deleteLater() leaves the object alive for a while and the QPointer
    // would still point to it.
    m_checkUpdateWC = nullptr;
}

void QBVersionManager::backgroundCheckUpdate() {
    QPointer<QBVersionManager> self(this);
    asyncFetchVersionInfoWithSuccess(
        [self](const QBVersionModel& model) {
            // There is no checking window to consult here; a model without an update is dropped
            // silently.
            if (self && model.update()) {
                self->popUpdateInfoWithVersionModel(model);
            }
        },
        [](const QBError& error) {
            QB_LOG_INFO("ui", "background update check failed: {}", error.description());
        });
}

QBCheckUpdateWindowController* QBVersionManager::updateStatusWC() {
    if (!m_updateStatusWC) {
        m_updateStatusWC = new QBCheckUpdateWindowController(this);
        QWidget* window = m_updateStatusWC->window();
        window->setWindowTitle(QString());
        QBCheckUpdateViewController* content = m_updateStatusWC->contentViewController();
        content->setVersionProvider([this] { return fetchVerion(); });
        QPointer<QBVersionManager> self(this);
        // Installed once for both notices. Closing keeps the controller for the next notice, and
        // stopModal() then lets the blocked runModal() return.
        content->setActionBlock([self] {
            if (!self) {
                return;
            }
            if (self->m_updateStatusWC) {
                self->m_updateStatusWC->closeWindow();
            }
            self->stopModal();
        });
    }
    return m_updateStatusWC;
}

void QBVersionManager::popAlreadyLatestVersionWindow() {
    QBCheckUpdateWindowController* controller = updateStatusWC();
    fixStatusWindowSize(controller->window());
    // The window is reused, so its contents are switched before it is shown, or the previous
    // notice could still be there.
    controller->contentViewController()->alreadyLatestVersion();
    runModal(controller->window());
}

void QBVersionManager::popFailWindow() {
    QBCheckUpdateWindowController* controller = updateStatusWC();
    fixStatusWindowSize(controller->window());
    controller->contentViewController()->checkUpdateFailed();
    runModal(controller->window());
}

void QBVersionManager::fixStatusWindowSize(QWidget* window) {
    window->setGeometry(0, 0, kStatusWidth, kStatusHeight);
    window->setFixedSize(kStatusWidth, kStatusHeight);
}

void QBVersionManager::popUpdateInfoWithVersionModel(const QBVersionModel& model) {
    // A new offer replaces the one still held, so the manager keeps track of one offer at a time.
    if (m_updateWC) {
        m_updateWC->closeWindow();
        m_updateWC->deleteLater();
    }
    m_updateWC = new QBUpdateWindowController(this);
    QBUpdateViewController* content = m_updateWC->contentViewController();
    content->setVersionModel(model);
    QPointer<QBVersionManager> self(this);
    content->setConfirmBlock([self](const QBVersionModel& offer) {
        if (self) {
            self->confirmUpdate(offer);
        }
    });
    QWidget* window = m_updateWC->window();
    const QSizeF fitting = content->fetchFittingSize();
    // The default fitting size of 320 by 426.67 rounds to 320 by 427.
    const QSize size(qRound(fitting.width()), qRound(fitting.height()));
    window->setGeometry(0, 0, size.width(), size.height());
    window->setFixedSize(size);

    // A forced offer gets no dismiss block, and the window's escape block ignores it as well.
    if (model.forcedUpdate()) {
        if (QWidget* main = m_deps.mainWindow ? m_deps.mainWindow() : nullptr) {
            main->close();
        }
        // No way out but the download button, which ends the application.
        runModal(window);
        return;
    }
    // Bound to this offer and not to m_updateWC, which may hold a newer one by the time the block
    // runs.
    QPointer<QBUpdateWindowController> offer(m_updateWC);
    content->setDismissBlock([offer] {
        if (offer) {
            offer->closeWindow();
        }
    });
    // A dialog over the main window, gone with its controller when it finishes.
    connect(window, &QObject::destroyed, m_updateWC, &QObject::deleteLater);
    QBModalWindow::open(m_updateWC->updateWindow(),
                        m_deps.mainWindow ? m_deps.mainWindow() : nullptr);
}

void QBVersionManager::confirmUpdate(const QBVersionModel& model) {
    const QUrl url(model.url());
    // The address comes from the server's reply, so anything but a web address is kept from the
    // desktop's URL handler.
    if (QBString::isWebAddress(url)) {
        if (m_deps.openUrl) {
            m_deps.openUrl(url);
        }
    } else {
        QB_LOG_WARN("ui", "the update's download page is not a web address; nothing opened");
    }
    // Does not depend on a page having been opened. An optional offer leaves the application
    // running.
    if (model.forcedUpdate() && m_deps.terminateForUpdate) {
        m_deps.terminateForUpdate();
    }
}

void QBVersionManager::runModal(QWidget* window) {
    // Set before show(), because Qt does not apply a modality change to a window that is already
    // visible.
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    QBBaseWindow::centerOnScreen(window);
    window->raise();
    window->activateWindow();
    QEventLoop loop;
    // Modal runs can nest: the outer loop is remembered here, and stopModal() reaches only the
    // innermost one.
    QEventLoop* outer = m_modalLoop;
    m_modalLoop = &loop;
    // isRunningModal() is already true here, but the loop has not started: a quit() made directly
    // in a slot would be lost when exec() begins, so a listener has to queue it.
    Q_EMIT willRunModal(window);
    loop.exec(QEventLoop::DialogExec);
    // The loop lives on this stack frame, so the pointer must be put back before returning; after
    // the outermost run it is null again.
    m_modalLoop = outer;
}

void QBVersionManager::stopModal() {
    if (m_modalLoop) {
        // Only asks the loop to end; runModal() returns once the handler now running has finished.
        m_modalLoop->quit();
    }
}
