#pragma once
// The in-memory log: the last MaxLines formatted lines, oldest first. One
// instance exists while the program's message handler is installed (see
// loghandler.h). Safe to use from any thread.

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

#include <atomic>

class LogStore
{
public:
    static constexpr int MaxLines = 500;

    LogStore() = default;
    ~LogStore() = default;

    LogStore(const LogStore &) = delete;
    LogStore &operator=(const LogStore &) = delete;

    // Appends a line, dropping the oldest one beyond MaxLines.
    void append(const QString &line);
    // Copy of the lines, oldest first.
    QStringList lines() const;

    // The handler that was installed before ours; never null once installed.
    QtMessageHandler previous = nullptr;

    static LogStore *instance();
    static void setInstance(LogStore *store);

private:
    mutable QMutex m_lock;
    QStringList m_lines;

    static std::atomic<LogStore *> s_instance;
};
