// Chat input benchmark: key press to the input repainted, with 10,000 characters, 50 mentions and
// 20 pictures in it (plus 20 emoji), caret in the middle and at the end, as one long paragraph
// and as 100 lines. For each key the time from sending the key press to the viewport painted is
// taken; the event loop runs, untimed, between keys. Baseline in the same run: a plain QTextEdit
// holding the same number of characters, typed into the same way.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QTextEdit>

#include <cstdio>
#include <memory>
#include <vector>

#include "QBBenchStats.h"
#include "model/contacts/QBContactModel.h"
#include "ui/chat/QBInputTextView.h"

namespace {

constexpr int kCharacters = 10000;
constexpr int kMentions = 50;
constexpr int kPictures = 20;
constexpr int kEmoji = 20;
constexpr int kKeys = 300;
constexpr int kWidth = 640;
constexpr int kHeight = 160;
constexpr double kAimMs = 16;

const QString kWords = QStringLiteral(
    "Meeting notes 会议纪要：明天下午三点在三楼会议室讨论发布计划, please bring the figures. ");

double msSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

QImage screenshot(int serial) {
    QImage image(480, 300, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv((serial * 37) % 360, 120, 220));
    QPainter painter(&image);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("capture %1").arg(serial));
    return image;
}

// Fills the input: text in pieces, a mention, a picture or an emoji between them, until it holds
// kCharacters characters; lines > 1 breaks the text into that many lines.
void fill(QBInputTextView* view, int lines) {
    const int pieces = kMentions + kPictures + kEmoji;
    const int pieceLength = kCharacters / (pieces + 1);
    int mentions = 0;
    int pictures = 0;
    int emoji = 0;
    int lineBreaks = 0;
    auto writeText = [&](int length) {
        QString text;
        while (text.size() < length) {
            text += kWords;
        }
        text.truncate(length);
        auto* data = new QMimeData;
        data->setText(text);
        QApplication::clipboard()->setMimeData(data);
        view->paste();
    };
    for (int i = 0; i < pieces; ++i) {
        writeText(pieceLength);
        if (lines > 1 && lineBreaks < lines - 1 && i % std::max(1, pieces / (lines - 1)) == 0) {
            QTest::keyClick(view, Qt::Key_Return, Qt::ShiftModifier);
            ++lineBreaks;
        }
        if (mentions < kMentions && (i % 9 != 4 || pictures >= kPictures) &&
            (i % 9 != 7 || emoji >= kEmoji)) {
            auto contact = QBContactModel::contactWithEmail(
                QStringLiteral("user%1@corp.example.com").arg(mentions),
                QStringLiteral("同事%1").arg(mentions));
            view->addContact(contact);
            ++mentions;
        } else if (i % 9 == 4 && pictures < kPictures) {
            auto* data = new QMimeData;
            data->setImageData(screenshot(pictures));
            QApplication::clipboard()->setMimeData(data);
            view->paste();
            ++pictures;
        } else if (emoji < kEmoji) {
            view->insertEmoji(QStringLiteral("[beer]"));
            ++emoji;
        }
    }
    const int rest = kCharacters - view->document()->characterCount() + 1;
    if (rest > 0) {
        writeText(rest);
    }
}

std::vector<double> typeKeys(QTextEdit* view, int caret) {
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(caret);
    view->setTextCursor(cursor);
    view->ensureCursorVisible();
    settle();
    std::vector<double> times;
    times.reserve(kKeys);
    const QString letters = QStringLiteral("abcdefghij 中文");
    for (int i = 0; i < kKeys; ++i) {
        const QChar c = letters.at(i % letters.size());
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(
            QEvent::KeyPress,
            c.isLetter() && c.unicode() < 128 ? Qt::Key_A + (c.unicode() - 'a') : Qt::Key_unknown,
            Qt::NoModifier, QString(c));
        QApplication::sendEvent(view, &press);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        view->viewport()->repaint();
        times.push_back(msSince(timer));
        settle();
    }
    return times;
}

void print(const char* name, const std::vector<double>& times) {
    const auto p = QBBenchStats::percentiles(times);
    std::printf("%-52s %8.2f %8.2f %8.2f\n", name, p.p50, p.p99, p.max);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::printf("%d characters, %d mentions, %d pictures, %d emoji; %d keys; input %dx%d (%s)\n",
                kCharacters, kMentions, kPictures, kEmoji, kKeys, kWidth, kHeight,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-52s %8s %8s %8s\n", "key press to input painted (ms)", "p50", "p99", "max");
    bool withinAim = true;
    for (const int lines : {1, 100}) {
        QBInputTextView view;
        view.resize(kWidth, kHeight);
        view.show();
        settle();
        fill(&view, lines);
        settle();
        const int length = view.document()->characterCount() - 1;
        const int middle = length / 2;
        const auto inMiddle = typeKeys(&view, middle);
        const auto atEnd = typeKeys(&view, view.document()->characterCount() - 1);
        const QByteArray label =
            QStringLiteral("input, %1 line(s), caret in the middle").arg(lines).toUtf8();
        print(label.constData(), inMiddle);
        print(QStringLiteral("input, %1 line(s), caret at the end").arg(lines).toUtf8().constData(),
              atEnd);
        withinAim = withinAim && QBBenchStats::percentiles(inMiddle).p99 < kAimMs &&
                    QBBenchStats::percentiles(atEnd).p99 < kAimMs;

        // What Qt's own editor takes for the same document (text, marks and images).
        QTextEdit same;
        same.resize(kWidth, kHeight);
        same.setDocument(view.document()->clone(&same));
        same.show();
        settle();
        print(QStringLiteral("QTextEdit, same content, %1 line(s), caret in the middle")
                  .arg(lines)
                  .toUtf8()
                  .constData(),
              typeKeys(&same, middle));

        // The baseline: a plain QTextEdit with as many characters in as many lines.
        QTextEdit plain;
        plain.resize(kWidth, kHeight);
        QString text;
        while (text.size() < length) {
            text += kWords;
        }
        text.truncate(length);
        if (lines > 1) {
            const int step = length / lines;
            for (int i = 1; i < lines; ++i) {
                text[i * step] = QLatin1Char('\n');
            }
        }
        plain.setPlainText(text);
        plain.show();
        settle();
        print(QStringLiteral("baseline QTextEdit, %1 line(s), caret in the middle")
                  .arg(lines)
                  .toUtf8()
                  .constData(),
              typeKeys(&plain, middle));
    }
    std::printf("p99 under %.0f ms: %s\n", kAimMs, withinAim ? "yes" : "no");
    return 0;
}
