#pragma once

#include <QFont>

namespace QBTest {

// Sets the application's font to an installed CJK font (WenQuanYi Micro Hei, Noto Sans CJK SC
// or Droid Sans Fallback, at the same size) for one scope, as a Chinese desktop gives it. With
// none installed the font stays as it was and found() is false.
class CjkFontScope {
public:
    CjkFontScope();
    ~CjkFontScope();
    CjkFontScope(const CjkFontScope&) = delete;
    CjkFontScope& operator=(const CjkFontScope&) = delete;
    bool found() const { return m_found; }

private:
    QFont m_previous;
    bool m_found = false;
};

}  // namespace QBTest
