#pragma once

// A mebibyte, for the sizes in the file service tests.

#include <QtGlobal>

inline constexpr qint64 MiB = 1024 * 1024;
