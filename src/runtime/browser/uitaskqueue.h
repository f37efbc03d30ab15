#pragma once
// Tasks for the UI thread, run inside CefDoMessageLoopWork. Posting may
// happen on any thread; each post asks the scheduler for a pump at the
// task's due time.

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class UiTaskQueue
{
public:
    using Task = std::function<void()>;
    using Scheduler = std::function<void(std::int64_t delayMs)>;

    UiTaskQueue();

    void setScheduler(Scheduler scheduler);
    void post(Task task, int delayMs = 0);
    // Runs every task that is due now, in posting order (earlier due times
    // first); tasks posted while running wait for the next call.
    // Returns the number of tasks run.
    int runDue();
    // Drops every queued task without running it.
    void clear();
    bool isEmpty() const;

private:
    struct Entry
    {
        std::int64_t due;
        std::uint64_t sequence;
        Task task;
    };

    void askForPump(std::int64_t delayMs);

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::uint64_t m_nextSequence = 0;
    QElapsedTimer m_clock;
    Scheduler m_scheduler;
};
