#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QObject;
class QProcess;
class QWidget;

namespace QBTest {

// Runs the event loop until the predicate holds or the deadline passes; returns the predicate.
bool waitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Runs the event loop, deferred deletes included, until the object is deleted or the deadline
// passes (a window closed straight from test code is deleted only once those are flushed).
bool waitDeleted(QObject* object, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Sets the process time zone (TZ) for the rest of the test program, and re-reads it.
void setTimeZone(const char* zone);

// A fresh folder that lives until the test program ends.
QString makeTempDir(const QString& name);

// Runs a program with an argument vector (no shell) and waits for it; false, with its output
// in error, when it fails or takes longer than 30 s.
bool runTool(const QString& program, const QStringList& arguments, QString* error);

// Makes a throw-away CA ("ca.pem") and a certificate for localhost and 127.0.0.1 ("server.pem",
// key "server-key.pem") in folder.
bool makeTestPki(const QString& folder, QString* error);

// A loopback port that was free a moment ago (0 when none): servers under test bind it next.
int freeLoopbackPort();
// Another process may bind that port first: a server under test tries this many ports.
inline constexpr int kServerPortAttempts = 3;
// How long a server under test may take to start accepting connections.
inline constexpr int kServerStartDeadlineMs = 15000;

// True when something accepts TCP connections on the loopback port.
bool acceptsConnections(int port);

// Ends a test server's process and forgets it: asks it to stop (SIGTERM, or closing its input
// for a script that stops when its input ends), waits up to 10 s, then kills it.
enum class StopBy { Terminate, CloseInput };
void endProcess(std::unique_ptr<QProcess>& process, StopBy how = StopBy::Terminate);

// Saves a PNG of the widget (QWidget::grab) as DIR/name.png when QB_SNAPSHOT_DIR names a
// folder, so a person can look at what a widget test built; returns the file written, or an
// empty string when snapshots are off or the image could not be written.
QString saveSnapshot(QWidget* widget, const QString& name);

// A dark desktop theme's palette: light text on dark windows, a red accent for selections.
QPalette darkDesktopPalette();

// A picture of that size and colour as PNG file data.
QByteArray pngBytes(QSize size, QColor colour);

// Switches the string tables' language for one scope (windows read their titles when made).
class LanguageScope {
public:
    explicit LanguageScope(const QString& language);
    ~LanguageScope();
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

private:
    QString m_previous;
};

// A parameterized case's name from its description: "two pinned: by time" -> "TwoPinnedByTime".
std::string testNameFrom(const char* description);

}  // namespace QBTest
