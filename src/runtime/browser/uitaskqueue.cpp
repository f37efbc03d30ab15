/*
 * Keeps tasks with a due time, in milliseconds on a clock started in the constructor, and runs
 * those that have come due. post stores an entry and asks for a pump; runDue takes the due entries
 * out, runs them, and asks again for the earliest one left. One mutex guards entries, sequence and
 * scheduler, and is released before a task or the scheduler is called.
 */
#include "uitaskqueue.h"

#include <algorithm>

UiTaskQueue::UiTaskQueue()
{
    m_clock.start();
}

void UiTaskQueue::setScheduler(Scheduler scheduler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scheduler = std::move(scheduler);
}

void UiTaskQueue::post(Task task, int delayMs)
{
    if (!task)
        return;
    delayMs = std::max(0, delayMs);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({m_clock.elapsed() + delayMs, m_nextSequence++, std::move(task)});
    }
    askForPump(delayMs);
}

void UiTaskQueue::askForPump(std::int64_t delayMs)
{
    // Called through a copy after unlocking, so a scheduler that calls back into the queue does
    // not deadlock.
    Scheduler scheduler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        scheduler = m_scheduler;
    }
    if (scheduler)
        scheduler(delayMs);
}

int UiTaskQueue::runDue()
{
    std::vector<Entry> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::int64_t now = m_clock.elapsed();
        auto it = std::stable_partition(m_entries.begin(), m_entries.end(),
                                        [now](const Entry &e) { return e.due <= now; });
        // Moved out before running, so a task can post without touching the list being walked.
        due.assign(std::make_move_iterator(m_entries.begin()), std::make_move_iterator(it));
        m_entries.erase(m_entries.begin(), it);
    }
    std::stable_sort(due.begin(), due.end(), [](const Entry &a, const Entry &b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    for (auto &entry : due)
        entry.task();

    std::int64_t next = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::int64_t now = m_clock.elapsed();
        for (const auto &e : m_entries) {
            // An entry that came due while the tasks ran gives 0, not a negative delay.
            const std::int64_t wait = std::max<std::int64_t>(0, e.due - now);
            if (next < 0 || wait < next)
                next = wait;
        }
    }
    if (next >= 0)
        askForPump(next);
    return int(due.size());
}

void UiTaskQueue::clear()
{
    // Declared before the lock, so the tasks are destroyed after the mutex is released.
    std::vector<Entry> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_entries);
}

bool UiTaskQueue::isEmpty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.empty();
}
