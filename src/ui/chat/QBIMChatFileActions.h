#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "server/QBFTask.h"

class QBIMAccountData;
class QBIMFileTransfer;
class QBIMMessageModel;
class QWidget;

// What the file buttons of a chat's file rows do (the chat and the merged-record preview):
// open the received file, show it in its folder, download it. A peer's file is never run:
// programs and launchers are shown in their folder instead. A finished download, whatever its
// outcome, is written back to the message's stored row; a message without one (a record inside
// a merged record) stores nothing.
class QBIMChatFileActions {
public:
    using Message = std::shared_ptr<QBIMMessageModel>;
    using PathAction = std::function<void(const QString& path)>;

    // What the actions work with. The application takes the current account's; tests give
    // their own engine's.
    struct Environment {
        // The account whose rows finished downloads update (its message manager) and whose
        // contacts name a record's people. Null: nothing is stored.
        std::shared_ptr<QBIMAccountData> data;
        // Null: the process's.
        QBIMFileTransfer* fileTransfer = nullptr;
        // Null: the file manager's (a program is revealed rather than run).
        PathAction openFile;
        PathAction revealFile;

        static Environment forCurrentAccount();
        QBIMFileTransfer& transfer() const;
    };

    static inline const QString kNoFileKey = QStringLiteral("NoFileFoundDownloadFirst");
    static inline const QString kOkKey = QStringLiteral("OK");

    explicit QBIMChatFileActions(Environment environment);

    const Environment& environment() const { return m_environment; }

    // Opens the local copy when there is one, else downloads the file.
    void openFile(const Message& message) const;
    // Shows the local copy in its folder when there is one, else tells the user (a sheet on
    // the window of over) to download it first.
    void openFolder(const Message& message, QWidget* over) const;
    // Starts the download; the file row follows the transfer state of the message itself. A
    // message that is no file gives a failed task and changes nothing.
    QBFTask<QBFNone> downloadFile(const Message& message) const;
    // Stops the file's upload (while it is being sent) or download, and writes the message's
    // state to its stored row. Only a transfer this very model asked for stops: every row and
    // preview showing the file must hold the same model.
    void cancelTransfer(const Message& message) const;

    // Whether the message is a file whose local copy exists.
    static bool hasLocalFile(const QBIMMessageModel& message);

private:
    Environment m_environment;
};
