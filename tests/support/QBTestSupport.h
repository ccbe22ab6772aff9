#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace QBTest {

// Runs the event loop until the predicate holds or the deadline passes; returns the predicate.
bool waitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Sets the process time zone (TZ) for the rest of the test program, and re-reads it.
void setTimeZone(const char* zone);

// A fresh folder that lives until the test program ends.
QString makeTempDir(const QString& name);

}  // namespace QBTest
