#pragma once

#include <cstdint>

// The pinyin tables, generated at build time from ICU's Han-Latin rules by
// tools/gen_pinyin_tables.cpp. The generator and the generated file both include this header,
// so the ranges are written once and the compiler checks the tables' sizes.
namespace QBPinyinDetail {

// First letters of the readings of U+4E00..U+9FA5.
inline constexpr char16_t kInitialFirst = 0x4E00;
inline constexpr char16_t kInitialLast = 0x9FA5;
inline constexpr unsigned kInitialCount = kInitialLast - kInitialFirst + 1;

// Whole readings of U+3400..U+9FFF, as offsets into a pool of NUL-terminated words.
inline constexpr char16_t kSyllableFirst = 0x3400;
inline constexpr char16_t kSyllableLast = 0x9FFF;
inline constexpr unsigned kSyllableCount = kSyllableLast - kSyllableFirst + 1;
// The offset of a character the table cannot read on its own.
inline constexpr std::uint16_t kNoSyllable = 0xFFFF;

extern const unsigned char kInitialTable[kInitialCount];
extern const char kSyllablePool[];
extern const std::uint16_t kSyllableOffsets[kSyllableCount];

}  // namespace QBPinyinDetail
