/*
 * Sends each log line to standard output as UTF-8 and hands it to the captures alive at that
 * moment. A capture enters the shared list when it is built and leaves it when it is destroyed.
 * One mutex guards the output, that list and the lines held by the captures, so they can be read
 * or cleared while other threads log.
 */
#include "platform/Log.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace platform {
namespace {
std::mutex &logMutex() {
    static std::mutex m;
    return m;
}
std::vector<LogCapture *> &captures() {
    static std::vector<LogCapture *> c;
    return c;
}
} // namespace

void logLine(const QString &line) {
    const QByteArray bytes = line.toUtf8();
    std::lock_guard guard(logMutex());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    for (LogCapture *capture : captures())
        capture->append(line);
}

LogCapture::LogCapture() {
    std::lock_guard guard(logMutex());
    captures().push_back(this);
}

LogCapture::~LogCapture() {
    std::lock_guard guard(logMutex());
    std::erase(captures(), this);
}

// Takes no lock: logLine calls it with the mutex held, and std::mutex is not recursive, so locking
// again here would deadlock.
void LogCapture::append(const QString &line) { m_lines.append(line); }

QStringList LogCapture::lines() const {
    std::lock_guard guard(logMutex());
    return m_lines;
}

bool LogCapture::contains(const QString &fragment) const {
    std::lock_guard guard(logMutex());
    for (const QString &line : m_lines)
        if (line.contains(fragment))
            return true;
    return false;
}

QStringList LogCapture::linesStartingWith(const QString &prefix) const {
    std::lock_guard guard(logMutex());
    QStringList out;
    for (const QString &line : m_lines)
        if (line.startsWith(prefix))
            out.append(line);
    return out;
}

void LogCapture::clear() {
    std::lock_guard guard(logMutex());
    m_lines.clear();
}

} // namespace platform
