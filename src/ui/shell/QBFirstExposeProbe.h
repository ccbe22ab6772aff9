#pragma once

#include <QElapsedTimer>
#include <QObject>

// Start-up measurement: when QUILLBOX_EXIT_ON_FIRST_EXPOSE is set, the first window exposed on
// screen prints "exposed <ms since the probe was made>" to standard output and quits the
// application. Used by the start-up benchmark; nothing happens otherwise.
class QBFirstExposeProbe : public QObject {
public:
    static inline const char* kEnvironmentVariable = "QUILLBOX_EXIT_ON_FIRST_EXPOSE";

    // Installs a probe on the application when the environment asks for one.
    static void installIfRequested();

    explicit QBFirstExposeProbe(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QElapsedTimer m_sinceStart;
    bool m_reported = false;
};
