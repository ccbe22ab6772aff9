#pragma once

#include <QSize>

// The login window's content size, as the login pages are shown in it.
inline const QSize kLoginWindowSize(360, 480);
