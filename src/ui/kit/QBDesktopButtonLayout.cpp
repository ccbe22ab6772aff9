/*
 * Gives callers a button layout at once and corrects it later if the desktop answers. The
 * constructor settles m_layout from the settings files or the fallback; readGnomePreference() then
 * sends one D-Bus call whose reply passes through takeReply() and fromPortalReply() to
 * setLayout(), which emits changed(). A failure anywhere on that path leaves m_layout as it was.
 */
#include "ui/kit/QBDesktopButtonLayout.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

QBDesktopButtonLayout& QBDesktopButtonLayout::shared() {
    static QBDesktopButtonLayout* layout = [] {
        auto* made = new QBDesktopButtonLayout();
        if (isGnomeSession(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))) {
            made->readGnomePreference();
        }
        return made;
    }();
    return *layout;
}

QBDesktopButtonLayout::QBDesktopButtonLayout(QString busConnectionName, QObject* parent)
    : QObject(parent), m_busConnectionName(std::move(busConnectionName)) {
    std::optional<QBWindowButtonLayout> files =
        QBWindowButtonLayout::fromSettingsFiles(QBWindowButtonLayout::settingsDirectories());
    // The parsed fallback is dereferenced unchecked, so kFallbackLayout must remain a text that
    // parse() accepts.
    m_layout = files ? *files : *QBWindowButtonLayout::parse(QBWindowButtonLayout::kFallbackLayout);
}

bool QBDesktopButtonLayout::isGnomeSession(const QString& currentDesktop) {
    // The variable can hold a colon-separated list such as "ubuntu:GNOME", so a part of it is
    // enough to match.
    return currentDesktop.contains(QLatin1String("GNOME"), Qt::CaseInsensitive) ||
           currentDesktop.contains(QLatin1String("Unity"), Qt::CaseInsensitive);
}

void QBDesktopButtonLayout::readGnomePreference() {
    if (m_asked) {
        return;
    }
    // Set before the bus is checked, so a missing connection also uses up the single attempt.
    m_asked = true;
    QDBusConnection bus = m_busConnectionName.isEmpty() ? QDBusConnection::sessionBus()
                                                        : QDBusConnection(m_busConnectionName);
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       kSettingsInterface, QStringLiteral("Read"));
    call << QBWindowButtonLayout::kGnomeSchema << QBWindowButtonLayout::kGnomeKey;
    m_pending = new QDBusPendingCallWatcher(bus.asyncCall(call, kPortalTimeoutMs), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this, &QBDesktopButtonLayout::takeReply);
}

std::optional<QBWindowButtonLayout> QBDesktopButtonLayout::fromPortalReply(const QVariant& reply) {
    QVariant value = reply;
    // Each turn removes one wrapper: a string inside two variants takes two turns. Whatever is
    // then not a string gives nullopt.
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return QBWindowButtonLayout::parse(value.toString());
}

void QBDesktopButtonLayout::takeReply(QDBusPendingCallWatcher* watcher) {
    // The watcher is still emitting its signal, so its deletion waits for the event loop. Clearing
    // m_pending first ends isReading() for errors and timeouts too.
    watcher->deleteLater();
    m_pending = nullptr;
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return;
    }
    if (const std::optional<QBWindowButtonLayout> gnome =
            fromPortalReply(reply.arguments().constFirst())) {
        setLayout(*gnome);
    }
}

void QBDesktopButtonLayout::setLayout(const QBWindowButtonLayout& layout) {
    if (layout == m_layout) {
        return;
    }
    m_layout = layout;
    Q_EMIT changed(m_layout);
}
