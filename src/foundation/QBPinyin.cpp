#include "foundation/QBPinyin.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>

namespace QBPinyinDetail {
// Generated at build time from ICU's Han-Latin rules.
extern const unsigned char kInitialTable[0x9FA5 - 0x4E00 + 1];
}  // namespace QBPinyinDetail

namespace {
constexpr char16_t kFirstHanzi = 0x4E00;
constexpr unsigned kHanziCount = 0x9FA5 - 0x4E00 + 1;

// Transliterator objects are not safe for concurrent use; each thread keeps its own.
icu::Transliterator* threadTransliterator() {
    thread_local std::unique_ptr<icu::Transliterator> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> created(icu::Transliterator::createInstance(
            "Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            created.reset();
        }
        return created;
    }();
    return instance.get();
}
}  // namespace

char hanziInitialLetter(char16_t unit) {
    const auto index = static_cast<char16_t>(unit - kFirstHanzi);
    if (index < kHanziCount) {
        return static_cast<char>(QBPinyinDetail::kInitialTable[index]);
    }
    return static_cast<char>(unit & 0xFF);
}

namespace QBPinyin {

QString transliterate(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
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

}  // namespace QBPinyin
