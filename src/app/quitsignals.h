#pragma once
// Turns the signals by which a process is asked to end (SIGTERM, SIGINT,
// SIGHUP) into a Qt signal in the event loop of the thread that made the
// object, so that the program can end the way its own exit command does
// instead of dying on the spot. The signal handler only writes the signal's
// number into a socket pair, which is safe in a handler; a socket notifier
// reads it in the event loop. Only the first of these signals is passed on:
// by the next one the program is quitting already, and it is not disturbed.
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

signals:
    // The first of the handled signals has arrived.
    void quitRequested(int signalNumber);

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
    int m_readFd = -1;
    int m_writeFd = -1;
    bool m_active = false;
    bool m_passedOn = false;
};
