/*
 * Turns floating-point numbers into text independently of the locale for the shortest forms, and
 * through a printf format for the fixed one. The double and float versions share one template, so
 * each is shortened at its own precision.
 */
#include "platform/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace platform {
namespace {
template <typename T> QString shortest(T value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[64];
    // Plain decimal between 1e-4 and 2^53, scientific outside, like the usual description of a
    // double; both forms are the shortest that round-trip.
    const T magnitude = std::fabs(value);
    // Zero is named apart because it lies below the lower limit. 0.0001 stays plain, while 0.00001
    // becomes 1e-05.
    const bool plain = magnitude == 0 || (magnitude >= T(1e-4) && magnitude < T(9007199254740992.0));
    auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                        : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // The shortest form of 3 is "3", which becomes "3.0"; scientific text is left alone.
    if (plain && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}
} // namespace

QString formatDouble(double value) { return shortest(value); }

QString formatFloat(float value) { return shortest(value); }

QString formatFixed(const char *format, double value) {
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    // snprintf returns the length it wanted, not what it stored: a wanted 200 is cut to the 127
    // characters that fit, and an error gives an empty text.
    return QString::fromLatin1(buffer, n < 0 ? 0 : std::min<int>(n, int(sizeof buffer) - 1));
}

} // namespace platform
