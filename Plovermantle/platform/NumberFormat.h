#pragma once

#include <QString>
#include <cstdint>

// How numbers read in log lines and progress texts.
namespace platform {

// The shortest decimal text that reads back to the same double, keeping one decimal on whole
// numbers: 3.0, 150.0, 0.1, -2.0, 1e-05, inf.
QString formatDouble(double value);

// A 32-bit float in its own shortest form (0.1f prints 0.1, not 0.10000000149011612).
QString formatFloat(float value);

// printf-style fixed formatting ("%.1f", "%+.1f", "%.0f") without locale surprises.
QString formatFixed(const char *format, double value);

} // namespace platform
