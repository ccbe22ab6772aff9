#pragma once

#include <QString>

#include "im/QBIMMessageForwarder.h"

class QWidget;

// What a forward tells the user once every send it started has answered: one HUD on the window
// the user is in then (the forwarding window is gone by that time), success or how many of the
// sends failed. The forward picker and the create-chat window both report this way.
class QBForwardReport {
public:
    static inline const QString kSentKey = QStringLiteral("SentSuccessfully");
    // %1 failed of %2.
    static inline const QString kForwardFailedKey = QStringLiteral("ForwardFailedCount");
    static inline const QString kFailedToSendKey = QStringLiteral("FailedToSend");

    QBForwardReport() = delete;

    // The active window, else the first visible one; null when none shows.
    static QWidget* frontWindow();
    // Nothing started (every message was of a kind not forwarded) says the forward failed.
    static void showOutcome(qsizetype total, qsizetype failed);
    // A forwarder's outcome handler that shows it.
    static QBIMMessageForwarder::Finished showWhenFinished();
};
