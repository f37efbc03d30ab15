/*
 * Runs tasks on one dedicated thread: a worker object living there receives them as queued calls
 * through the thread's event loop. Once the thread has stopped, tasks handed in from other threads
 * are dropped.
 */
#include "iothread.h"

#include <QMetaObject>

#include <atomic>

namespace {
std::atomic<QThread *> g_ioThread{nullptr};
}

IoThread::IoThread(QObject *parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("runtime IO"));
    m_worker = new QObject;
    m_worker->moveToThread(this);
    connect(this, &QThread::finished, m_worker, &QObject::deleteLater);
    g_ioThread = this;
    start();
}

IoThread::~IoThread()
{
    stopAndWait();
    QThread *self = this;
    g_ioThread.compare_exchange_strong(self, nullptr);
}

bool IoThread::isCurrent()
{
    QThread *io = g_ioThread.load();
    return io && QThread::currentThread() == io;
}

void IoThread::post(std::function<void()> task)
{
    if (!isRunning())
        return;
    QMetaObject::invokeMethod(m_worker, std::move(task), Qt::QueuedConnection);
}

void IoThread::runBlocking(const std::function<void()> &task)
{
    // Queueing to its own thread and then blocking would deadlock, so the task runs directly here,
    // ahead of tasks still queued.
    if (QThread::currentThread() == this) {
        task();
        return;
    }
    if (!isRunning())
        return;
    QMetaObject::invokeMethod(m_worker, task, Qt::BlockingQueuedConnection);
}

void IoThread::stopAndWait()
{
    if (isRunning()) {
        quit();
        wait();
    }
}
