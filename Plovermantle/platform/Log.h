#pragma once

#include <QString>
#include <QStringList>

// One writer for every log line of the editor: whole lines on standard output, flushed at once so
// that a line written just before a crash or a quit is not lost. Lines may come from any thread;
// each line reaches the output whole.
namespace platform {

void logLine(const QString &line);

// While an instance lives, every line is also kept in memory (tests read them back). Captures nest.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &fragment) const;
    // Lines starting with the given prefix, in order.
    QStringList linesStartingWith(const QString &prefix) const;
    void clear();

private:
    friend void logLine(const QString &line);
    void append(const QString &line);
    QStringList m_lines;
};

} // namespace platform
