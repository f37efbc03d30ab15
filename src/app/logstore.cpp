/*
 * Keeps the log lines behind a mutex and publishes the current store through an atomic pointer.
 */
#include "logstore.h"

#include <QMutexLocker>

std::atomic<LogStore *> LogStore::s_instance{nullptr};

void LogStore::append(const QString &line)
{
    QMutexLocker locker(&m_lock);
    m_lines.append(line);
    while (m_lines.size() > MaxLines)
        m_lines.removeFirst();
}

QStringList LogStore::lines() const
{
    QMutexLocker locker(&m_lock);
    // Copied while the lock is held, so later appends do not touch the result.
    return m_lines;
}

LogStore *LogStore::instance()
{
    return s_instance.load();
}

void LogStore::setInstance(LogStore *store)
{
    s_instance.store(store);
}
