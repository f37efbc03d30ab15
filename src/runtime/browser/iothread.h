#pragma once
// The runtime's IO thread: resource-request handling and response filters
// run here, never on the Qt main thread.

#include <QThread>

#include <functional>

class IoThread : public QThread
{
    Q_OBJECT

public:
    explicit IoThread(QObject *parent = nullptr);
    ~IoThread() override;

    static bool isCurrent();
    // Runs task on the IO thread later.
    void post(std::function<void()> task);
    // Runs task on the IO thread and waits for it (at once when already
    // there). Code on the IO thread must never wait for the UI thread.
    void runBlocking(const std::function<void()> &task);
    void stopAndWait();

private:
    QObject *m_worker = nullptr;
};
