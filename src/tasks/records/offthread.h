#pragma once
// Work that can take long on what a web site sends (parsing a page of
// unknown shape can take seconds) runs on a worker thread, and its result
// comes back through the event loop of the thread that asked, so windows and
// other tasks go on in the meantime.

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

class OffThread
{
public:
    // Runs `work()` on Qt's worker pool, then `done(result)` on the thread
    // of `receiver` (call this from that thread). Nothing is delivered when
    // the receiver is destroyed first. The work itself cannot be stopped: it
    // runs to its end, so it must own everything it reads (capture copies,
    // never pointers to the receiver's members); a caller's own time-out
    // goes on counting meanwhile and may end the caller before the result
    // comes.
    template <typename Work, typename Done>
    static void run(QObject *receiver, Work work, Done done)
    {
        using Result = std::invoke_result_t<Work>;
        auto *watcher = new QFutureWatcher<Result>(receiver);
        QObject::connect(watcher, &QFutureWatcher<Result>::finished, watcher,
                         [watcher, done = std::move(done)]() mutable {
                             watcher->deleteLater();
                             done(watcher->result());
                         });
        watcher->setFuture(QtConcurrent::run(std::move(work)));
    }
};
