#include "orderlyquit.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QThread>
#include <QTimer>

namespace {

// How soon a dialog or menu that is still there, or a loop that has not
// returned yet, is looked at again.
constexpr int RetryMs = 50;

int currentLoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

} // namespace

OrderlyQuit::OrderlyQuit(QWidget *mainWindow, QObject *parent)
    : QObject(parent)
    , m_window(mainWindow)
{
}

void OrderlyQuit::request()
{
    if (m_requested)
        return;
    m_requested = true;
    closeWhenNothingWaits();
}

void OrderlyQuit::closeWhenNothingWaits()
{
    if (!m_window)
        return;
    QWidget *open = QApplication::activePopupWidget();
    if (!open)
        open = QApplication::activeModalWidget();
    if (open) {
        qInfo().noquote() << "quitting: closing" << open->metaObject()->className()
                          << open->windowTitle() << "first";
        open->close();
        // A message box without an escape button ignores close(); rejecting
        // it counts as closing it.
        auto *dialog = qobject_cast<QDialog *>(open);
        if (dialog && dialog->isVisible())
            dialog->reject();
        // It ran in this loop or in one further out; either way, nothing
        // goes before this loop has returned.
        m_closeBelowLevel = qMin(m_closeBelowLevel, currentLoopLevel());
        QTimer::singleShot(RetryMs, this, &OrderlyQuit::closeWhenNothingWaits);
        return;
    }
    if (currentLoopLevel() >= m_closeBelowLevel) {
        QTimer::singleShot(RetryMs, this, &OrderlyQuit::closeWhenNothingWaits);
        return;
    }
    m_window->close();
}
