#pragma once

#include <QString>

class QLabel;
class QWidget;

#include <functional>

namespace QBTest {

// One of the ways a window's text is met: with the platform's font or a CJK one, in English or
// in Chinese.
struct FontAndLanguage {
    bool cjk = false;
    QString language;
    // "en", "zh_CN-cjk", ...: for the names of pictures.
    QString name() const;
};

// Runs body once per font and language, each in force for its run (the application's font and
// the string tables' language) and named in the failures it reports.
void inEveryFontAndLanguage(const std::function<void(const FontAndLanguage&)>& body);

// A line over another in a row (a name over an address): each as high as its font's line, the
// upper one above the lower one and both inside the row.
void expectLinesFit(const QWidget& row, const QLabel& upper, const QLabel& lower);

}  // namespace QBTest
