#pragma once

#include <QString>

#include "ui/kit/QBWindowButtonLayout.h"

namespace QBKitTest {

// The window button layout a desktop setting text describes; the tests only pass valid texts.
inline QBWindowButtonLayout layoutOf(const char* text) {
    return *QBWindowButtonLayout::parse(QString::fromLatin1(text));
}

}  // namespace QBKitTest
