#pragma once

#include <QImage>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "support/QBTestSupport.h"
#include "ui/chat/QBInputTextView.h"

// Reads the pasted pictures of an input for a test, each read ending only when the test lets
// it: the test decides what is still being read when it acts. When it goes, reads still
// waiting are let go and waited for, and the input reads as it does by itself again.
class QBGatedPictureReader {
public:
    explicit QBGatedPictureReader(QBInputTextView* view) : m_view(view) {
        view->setPictureReaderForTesting([this](const QString& path) {
            const int index = m_started++;
            std::unique_lock lock(m_gate);
            m_opened.wait(lock, [&] { return m_allowed > index; });
            QImage image(path);
            ++m_finished;
            return image;
        });
    }
    ~QBGatedPictureReader() {
        if (m_view) {
            m_view->setPictureReaderForTesting({});
        }
        allow(kEveryRead);
        QBTest::waitUntil([this] { return m_finished == m_started; });
    }
    QBGatedPictureReader(const QBGatedPictureReader&) = delete;
    QBGatedPictureReader& operator=(const QBGatedPictureReader&) = delete;

    // Lets that many more reads end, in the order they started.
    void allow(int reads = 1) {
        {
            std::lock_guard lock(m_gate);
            m_allowed += reads;
        }
        m_opened.notify_all();
    }

private:
    static constexpr int kEveryRead = 1000;

    QPointer<QBInputTextView> m_view;
    std::mutex m_gate;
    std::condition_variable m_opened;
    int m_allowed = 0;
    std::atomic<int> m_started{0};
    std::atomic<int> m_finished{0};
};
