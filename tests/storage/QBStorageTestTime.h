#pragma once

// The time the rows of the IM table tests are stamped from.

inline constexpr double kBaseTime = 1700000000.0;
