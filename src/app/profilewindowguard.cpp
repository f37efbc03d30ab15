#include "profilewindowguard.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QByteArray kShow = QByteArrayLiteral("show\n");
const QByteArray kShown = QByteArrayLiteral("shown\n");
const QByteArray kQuitting = QByteArrayLiteral("quitting\n");
// A request is one short line, after at most kMaxPages lines "open <url>";
// anything longer is not one.
const QByteArray kOpen = QByteArrayLiteral("open ");
constexpr int kMaxLine = 8192;
constexpr int kMaxPages = 64;
constexpr int kConnectMs = 2000;

QString userId()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

} // namespace

ProfileWindowGuard::ProfileWindowGuard(const QString &profileFolder, QObject *parent)
    : QObject(parent)
    , m_name(serverNameFor(profileFolder))
{
}

ProfileWindowGuard::~ProfileWindowGuard()
{
    if (m_server)
        m_server->close();
}

QString ProfileWindowGuard::serverNameFor(const QString &profileFolder)
{
    // The same folder under another spelling (a link, "..") is the same
    // profile.
    const QFileInfo info(profileFolder);
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(info.absoluteFilePath());
    const QByteArray hash = QCryptographicHash::hash((userId() + QLatin1Char('\n') + path).toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(32);
    const QString name = QStringLiteral("melodrop-%1-%2").arg(userId(), QString::fromLatin1(hash));
    // The user's own runtime folder (mode 0700) where there is one; a bare
    // name goes to the temporary folder, where the socket is the user's only.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return name;
    return QDir(folder).filePath(name);
}

ProfileWindowGuard::Outcome ProfileWindowGuard::claimOrAsk(int waitMs)
{
    // Where the socket file is (a bare name lives in the temporary folder).
    const QString socketPath = QFileInfo(m_name).isAbsolute() ? m_name : QDir(QDir::tempPath()).filePath(m_name);
    QLockFile lock(socketPath + QStringLiteral(".lock"));
    // Held only for a moment by a start; one that died holding it is seen
    // as gone by its process id.
    const bool locked = lock.tryLock(waitMs);
    if (!locked)
        qWarning().noquote() << "profile guard: no lock beside" << socketPath << "(" << lock.error() << ")";

    QDeadlineTimer deadline(waitMs);
    for (;;) {
        const int asked = askHolder(int(qMax<qint64>(deadline.remainingTime(), 0)));
        if (asked > 0)
            return OtherWindowAsked;
        if (asked == 0)
            break;
        // A holder that was quitting has ended: look again.
        if (deadline.hasExpired())
            break;
    }
    // Nobody answers on a socket that is there: it was left by a program
    // that was killed or crashed.
    if (QFileInfo::exists(socketPath)) {
        qInfo().noquote() << "profile guard: removing the stale socket" << socketPath;
        QLocalServer::removeServer(m_name);
    }
    if (listen())
        return Claimed;
    return Failed;
}

int ProfileWindowGuard::askHolder(int waitMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kConnectMs))
        return 0;
    for (const QString &url : qAsConst(m_pagesToOpen).mid(0, kMaxPages)) {
        const QByteArray encoded = QUrl(url).toEncoded();
        if (!encoded.isEmpty() && encoded.size() + kOpen.size() < kMaxLine)
            socket.write(kOpen + encoded + '\n');
    }
    socket.write(kShow);
    socket.waitForBytesWritten(kConnectMs);
    // A holder that is still starting answers once its event loop runs; the
    // request waits in the socket until then. Either way it holds the
    // profile.
    QDeadlineTimer deadline(waitMs);
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= kMaxLine && socket.state() == QLocalSocket::ConnectedState
           && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000))))
            continue;
        answer += socket.read(kMaxLine + 1);
    }
    answer += socket.readAll();
    // Closed without a word: the holder has just ended (it was past its
    // event loop). Look again.
    if (answer.isEmpty() && socket.state() != QLocalSocket::ConnectedState)
        return -1;
    if (!answer.startsWith(kQuitting))
        return 1;
    qInfo().noquote() << "profile guard: the window program on this profile is quitting; waiting for its end";
    while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        socket.waitForDisconnected(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    if (socket.state() == QLocalSocket::ConnectedState)
        return 1; // still there: no second window beside it
    return -1;
}

bool ProfileWindowGuard::listen()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = m_server->nextPendingConnection())
                serve(socket);
        });
    }
    if (m_server->listen(m_name))
        return true;
    m_error = m_server->errorString();
    qWarning().noquote() << "profile guard: cannot listen on" << m_name << ":" << m_error;
    return false;
}

void ProfileWindowGuard::serve(QLocalSocket *socket)
{
    socket->setParent(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto pages = std::make_shared<QStringList>();
    auto readRequest = [this, socket, pages] {
        QByteArray line;
        for (;;) {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxLine)
                    socket->abort();
                return;
            }
            line = socket->readLine(kMaxLine + 1);
            if (!line.startsWith(kOpen))
                break;
            const QUrl url = QUrl::fromEncoded(line.mid(kOpen.size()).trimmed(), QUrl::StrictMode);
            if (pages->size() >= kMaxPages || !url.isValid()
                || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
                socket->abort();
                return;
            }
            pages->append(url.toString());
        }
        if (line != kShow) {
            socket->abort();
            return;
        }
        if (m_quitting) {
            socket->write(kQuitting);
            // Left open: it closes when this process ends, which is what
            // the later start waits for.
            socket->flush();
            return;
        }
        qInfo() << "another start on this profile: bringing the window to the front";
        if (!pages->isEmpty())
            emit pagesRequested(*pages);
        emit frontRequested();
        socket->write(kShown);
        socket->flush();
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, readRequest);
    if (socket->bytesAvailable() > 0)
        readRequest();
}

void ProfileWindowGuard::setQuitting()
{
    m_quitting = true;
}
