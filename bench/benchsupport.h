#pragma once
// Small helpers of the benchmarks that drive browsers: waiting with the
// event loop running, and medians of timings.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

// Runs the event loop until done() holds or ms have passed, looking every
// pollMs milliseconds.
inline bool waitFor(const std::function<bool()> &done, int ms, int pollMs = 5)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(pollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The median (the mean of the middle two for an even count); 0 when empty.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
