/*
 * Carries out the buttons of a file row: open, show in folder, download and cancel. Each action
 * first casts the message to a file model and turns back when it is something else. Opening and
 * revealing use the environment's handlers or else the shared file manager, and opening without a
 * local copy becomes a download. Download and cancel then write the model to its stored row
 * through the account's message manager, as long as there is account data.
 */
#include "ui/chat/QBIMChatFileActions.h"

#include "accounts/QBUserManager.h"
#include "foundation/QBFileManager.h"
#include "foundation/QBLocalization.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMFileTransfer.h"
#include "im/QBIMMessageManager.h"
#include "im/QuillboxIMSDK.h"
#include "model/im/QBIMFileModel.h"
#include "ui/kit/QBSheet.h"

namespace {

const QString kErrorDomain = QStringLiteral("com.quillbox.error.chatfile");
constexpr int kNotAFileCode = 1;

// Null for a null message as well as for one of another kind, so callers need a single check.
std::shared_ptr<QBIMFileModel> fileOf(const QBIMChatFileActions::Message& message) {
    return std::dynamic_pointer_cast<QBIMFileModel>(message);
}

}  // namespace

QBIMChatFileActions::Environment QBIMChatFileActions::Environment::forCurrentAccount() {
    Environment environment;
    if (const auto account = QBUserManager::sharedManager().currentAccount()) {
        environment.data = QuillboxIMSDK::shared().dataForAccount(account);
    }
    return environment;
}

QBIMFileTransfer& QBIMChatFileActions::Environment::transfer() const {
    return fileTransfer != nullptr ? *fileTransfer : QBIMFileTransfer::shared();
}

QBIMChatFileActions::QBIMChatFileActions(Environment environment)
    : m_environment(std::move(environment)) {}

// A recorded path is not enough, since the file may have been moved or deleted since: the file
// manager is asked too, but not about an empty path.
bool QBIMChatFileActions::hasLocalFile(const QBIMMessageModel& message) {
    const auto* file = dynamic_cast<const QBIMFileModel*>(&message);
    return file != nullptr && !file->localPath().isEmpty() &&
           QBFileManager::sharedManager().fileExistAtPath(file->localPath());
}

void QBIMChatFileActions::openFile(const Message& message) const {
    const auto file = fileOf(message);
    if (!file) {
        return;
    }
    if (!hasLocalFile(*file)) {
        // The press ends with the download: its task is dropped here, so the file is not opened on
        // arrival and takes another press.
        downloadFile(file);
        return;
    }
    if (m_environment.openFile) {
        m_environment.openFile(file->localPath());
    } else {
        QBFileManager::sharedManager().openReceivedFileWithPath(file->localPath());
    }
}

void QBIMChatFileActions::openFolder(const Message& message, QWidget* over) const {
    const auto file = fileOf(message);
    if (!file) {
        return;
    }
    if (hasLocalFile(*file)) {
        if (m_environment.revealFile) {
            m_environment.revealFile(file->localPath());
        } else {
            QBFileManager::sharedManager().selectdFileInFolderWithPath(file->localPath());
        }
        return;
    }
    QBSheet::show(over, QBSheet::Style::Informational, QBLocalized(kNoFileKey), QString(),
                  {QBLocalized(kOkKey)});
}

QBFTask<QBFNone> QBIMChatFileActions::downloadFile(const Message& message) const {
    const auto file = fileOf(message);
    if (!file) {
        return QBFTask<QBFNone>::withError(
            QBError(kErrorDomain, kNotAFileCode, QStringLiteral("Not a file message")));
    }
    QBFTask<QBFNone> task = m_environment.transfer().downloadFile(file);
    // The stored row takes the local path and state. Only a row with this row id is written:
    // a record inside a merged record has none and stays unstored.
    // Held weakly: a download may end after a sign-out, with nothing left to write to.
    const std::weak_ptr<QBIMAccountData> weakData = m_environment.data;
    // The file is captured by shared pointer, which keeps the model alive until its row is written
    // even if the chat has let go of it.
    task.continueWith([weakData, file](const QBFTask<QBFNone>&) {
        if (const auto data = weakData.lock()) {
            data->makeMessageManager().updateMessage(*file);
        }
    });
    return task;
}

void QBIMChatFileActions::cancelTransfer(const Message& message) const {
    const auto file = fileOf(message);
    if (!file) {
        return;
    }
    if (file->isUpload()) {
        m_environment.transfer().cancelUpload(file);
    } else {
        m_environment.transfer().cancelDownload(file);
    }
    // Written after the cancel call, so the row takes the model as the cancel leaves it. Without
    // account data the transfer is still cancelled.
    if (m_environment.data) {
        m_environment.data->makeMessageManager().updateMessage(*file);
    }
}
