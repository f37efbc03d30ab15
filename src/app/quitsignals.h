#pragma once
// Turns the signals by which a process is asked to end (SIGTERM, SIGINT,
// SIGHUP) into a Qt signal in the event loop of the thread that made the
// object, so that the program can end the way its own exit command does
// instead of dying on the spot. The signal handler only writes the signal's
// number into a socket pair, which is safe in a handler; a socket notifier
// reads it in the event loop. The first of these signals asks the program
// to quit; one that comes while it quits asks it to end at once (the
// program writes what it can and ends). Once the program has written
// everything, endAtOnceOnSignal makes any further one end the process in
// the handler itself, without waiting for an event loop.
//
// While the object lives these signals no longer end the process; its end
// puts the handlers that were there before back. One object at a time.

#include <QObject>
#include <QVector>

class QSocketNotifier;

class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // Whether the handlers are in place: false where the platform has no
    // such signals, when the socket pair could not be made, or when another
    // object has them already.
    bool isActive() const { return m_active; }
    // The signals handled, in the order they are installed.
    static QVector<int> handledSignals();

    // From now on a handled signal ends the process on the spot with the
    // exit code (nothing is left to write; no event loop may run any more).
    void endAtOnceOnSignal(int exitCode);

signals:
    // The first of the handled signals has arrived.
    void quitRequested(int signalNumber);
    // A second one has arrived while the program quits (emitted once).
    void quitForced(int signalNumber);

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
    int m_readFd = -1;
    int m_writeFd = -1;
    bool m_active = false;
    int m_passedOn = 0; // signals passed on: 0, 1 (quit), 2 (forced)
};
