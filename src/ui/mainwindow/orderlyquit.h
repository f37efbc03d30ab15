#pragma once
// Ends the program the way the main window's "退出" does when it is asked to
// end from outside (a signal to the process, the end of the desktop
// session): the main window closes, which writes the task cache and ends the
// task list, and the event loop ends with the last window.
//
// A modal dialog or a menu that is open then is closed first, and the main
// window only once their event loops have returned: the code that opened
// them waits in those loops and goes on with its windows afterwards, so
// those windows must still be there. Only the first request counts.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <limits>

class OrderlyQuit : public QObject
{
    Q_OBJECT

public:
    explicit OrderlyQuit(QWidget *mainWindow, QObject *parent = nullptr);

    bool isRequested() const { return m_requested; }

public slots:
    void request();

private:
    void closeWhenNothingWaits();

    QPointer<QWidget> m_window;
    bool m_requested = false;
    // The window may close once the event loop level is below this: the
    // level at which the first dialog or menu was closed.
    int m_closeBelowLevel = std::numeric_limits<int>::max();
};
