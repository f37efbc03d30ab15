/*
 * Merges the context's switches into the runtime's command line while that is being processed, and
 * keeps a mutex-guarded set of object addresses. The addresses are only compared, so the set
 * neither owns nor touches the objects, and adding one twice counts once.
 */
#include "qcefapp.h"

#include "qcefcontext.h"

#include <QMutexLocker>

QCefApp::QCefApp() = default;

QCefApp::~QCefApp() = default;

void QCefApp::OnBeforeCommandLineProcessing(const CefString &, CefRefPtr<CefCommandLine> commandLine)
{
    QCefContext *context = QCefContext::instance();
    if (!context || !commandLine)
        return;
    const QHash<QByteArray, QByteArray> switches = context->switches();
    for (auto it = switches.cbegin(); it != switches.cend(); ++it) {
        if (it.key().isEmpty())
            continue;
        const CefString name(it.key().toStdString());
        // A switch already on the command line wins over the table's entry.
        if (commandLine->HasSwitch(name))
            continue;
        // An empty value gives a bare switch; "1" gives name=1.
        if (it.value().isEmpty())
            commandLine->AppendSwitch(name);
        else
            commandLine->AppendSwitchWithValue(name, CefString(it.value().toStdString()));
    }
}

void QCefApp::addLiveObject(const void *object)
{
    QMutexLocker lock(&m_liveMutex);
    m_liveObjects.insert(object);
}

void QCefApp::removeLiveObject(const void *object)
{
    QMutexLocker lock(&m_liveMutex);
    m_liveObjects.remove(object);
}

int QCefApp::liveObjectCount() const
{
    QMutexLocker lock(&m_liveMutex);
    return m_liveObjects.size();
}

bool QCefApp::hasLiveObject(const void *object) const
{
    QMutexLocker lock(&m_liveMutex);
    return m_liveObjects.contains(object);
}
