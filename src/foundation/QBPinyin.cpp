#include "foundation/QBPinyin.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstring>
#include <memory>

#include "foundation/QBPinyinTables.h"

namespace {
using QBPinyinDetail::kInitialCount;
using QBPinyinDetail::kInitialFirst;
using QBPinyinDetail::kNoSyllable;
using QBPinyinDetail::kSyllableCount;
using QBPinyinDetail::kSyllableFirst;

// Made once: compiling its rules takes about 150 ms. Null when ICU cannot make it.
const icu::Transliterator* prototypeTransliterator() {
    static const std::unique_ptr<icu::Transliterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> created(
            icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            created.reset();
        }
        return created;
    }();
    return prototype.get();
}

// Transliterator objects are not safe for concurrent use; each thread keeps its own, a copy of
// the prototype (microseconds).
icu::Transliterator* threadTransliterator() {
    thread_local std::unique_ptr<icu::Transliterator> instance(
        prototypeTransliterator() != nullptr ? prototypeTransliterator()->clone() : nullptr);
    return instance.get();
}
}  // namespace

char hanziInitialLetter(char16_t unit) {
    const auto index = static_cast<char16_t>(unit - kInitialFirst);
    if (index < kInitialCount) {
        return static_cast<char>(QBPinyinDetail::kInitialTable[index]);
    }
    return static_cast<char>(unit & 0xFF);
}

namespace QBPinyin {

namespace {

// The whole transliteration through ICU: rules with context, and characters outside the table.
QString transliterateWithIcu(const QString& text) {
    icu::Transliterator* toLatin = threadTransliterator();
    if (!toLatin) {
        return QString(text).remove(u' ');
    }
    icu::UnicodeString buffer(reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
    toLatin->transliterate(buffer);
    QString result(reinterpret_cast<const QChar*>(buffer.getBuffer()), buffer.length());
    return result.remove(u' ');
}

// The table's reading of the text, or a null string when some character needs ICU. ICU passes
// ASCII through unchanged and reads a table character the same wherever it stands, so joining
// the per-character readings gives exactly its result, at a small fraction of its cost.
QString transliterateWithTable(const QString& text) {
    QString result;
    result.reserve(text.size() * 4);
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (unit < 0x80) {
            if (unit != u' ') {
                result.append(ch);
            }
            continue;
        }
        const auto index = static_cast<char16_t>(unit - kSyllableFirst);
        if (index >= kSyllableCount) {
            return {};
        }
        const std::uint16_t offset = QBPinyinDetail::kSyllableOffsets[index];
        if (offset == kNoSyllable) {
            return {};
        }
        const char* syllable = QBPinyinDetail::kSyllablePool + offset;
        result.append(QLatin1StringView(syllable, static_cast<qsizetype>(std::strlen(syllable))));
    }
    return result;
}

}  // namespace

void prepare() {
    (void)prototypeTransliterator();
}

QString transliterate(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    QString fast = transliterateWithTable(text);
    return fast.isNull() ? transliterateWithIcu(text) : fast;
}

}  // namespace QBPinyin
