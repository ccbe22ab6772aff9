#pragma once

#include <QString>

// The first letter of the Mandarin reading of a character in U+4E00..U+9FA5 (zh, ch and sh
// give z, c and s); any other UTF-16 unit gives its own low 8 bits, so ASCII stands for itself.
char hanziInitialLetter(char16_t unit);

namespace QBPinyin {
// Makes the transliterator the first text outside the table needs, which takes about 150 ms:
// called off the main thread at start, so that no name costs the main thread that much.
void prepare();

// The Latin transliteration of the text (Chinese characters become pinyin syllables), folded
// to ASCII without diacritics, spaces removed. Letter case as the transliteration gives it.
QString transliterate(const QString& text);
}  // namespace QBPinyin
