/*
 * Counts the users inside under one mutex; close() first refuses newcomers, then sleeps until the
 * last leave() wakes it.
 */
#include "qcefusegate.h"

#include <QMutexLocker>

bool QCefUseGate::enter()
{
    QMutexLocker lock(&m_mutex);
    if (!m_open)
        return false;
    ++m_users;
    return true;
}

void QCefUseGate::leave()
{
    QMutexLocker lock(&m_mutex);
    if (--m_users == 0)
        m_idle.wakeAll();
}

void QCefUseGate::close()
{
    QMutexLocker lock(&m_mutex);
    m_open = false;
    // wait() releases the mutex so that leave() can get in; the loop checks the count again after
    // each wakeup.
    while (m_users > 0)
        m_idle.wait(&m_mutex);
}

bool QCefUseGate::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_open;
}

int QCefUseGate::users() const
{
    QMutexLocker lock(&m_mutex);
    return m_users;
}
