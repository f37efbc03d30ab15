/*
 * Turns a local socket into a queue of JSON objects and back. Incoming bytes collect in m_buffer,
 * readFrames() cuts complete frames out of them into m_inbox, and takeMessage() hands these out
 * oldest first. The same reading step serves the event loop and the blocking waits, so messages
 * keep their order either way. Once m_broken is set, nothing more is read or sent.
 */
#include "rendererchannel.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QtEndian>

RendererChannel::RendererChannel(QLocalSocket *socket, QObject *parent)
    : QObject(parent), m_socket(socket)
{
    m_socket->setParent(this);
    connect(m_socket, &QLocalSocket::readyRead, this, [this] {
        // One signal covers however many messages a read completed, so a receiver has to take
        // messages until none is left.
        const std::size_t before = m_inbox.size();
        readFrames();
        if (m_inbox.size() > before)
            emit messageArrived();
    });
    connect(m_socket, &QLocalSocket::disconnected, this, &RendererChannel::disconnected);
    // Picks up bytes that came in before readyRead was connected. No signal is emitted for them,
    // so the owner must look in the inbox once itself.
    readFrames();
}

RendererChannel::~RendererChannel()
{
    // The socket is a child and is destroyed later, by the QObject base; its signals must not
    // reach this half-destroyed object by then.
    m_socket->disconnect(this);
}

bool RendererChannel::isConnected() const
{
    return !m_broken && m_socket->state() == QLocalSocket::ConnectedState;
}

bool RendererChannel::send(const QJsonObject &message)
{
    if (!isConnected())
        return false;
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (static_cast<quint64>(body.size()) > MaxFrameSize)
        return false;
    char header[4];
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), header);
    if (m_socket->write(header, 4) != 4 || m_socket->write(body) != body.size())
        return false;
    m_socket->flush();
    return true;
}

bool RendererChannel::flush(int msecs)
{
    QDeadlineTimer deadline(msecs);
    while (m_socket->bytesToWrite() > 0) {
        if (!isConnected() || deadline.hasExpired())
            return false;
        // At least 1 ms, because a negative time would make the socket wait without limit.
        m_socket->waitForBytesWritten(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    // Waiting for writes may have read as well.
    readFrames();
    return true;
}

void RendererChannel::readFrames()
{
    if (m_broken)
        return;
    m_buffer.append(m_socket->readAll());
    while (m_buffer.size() >= 4) {
        // A body of {} arrives as 00 00 00 02 and two bytes: size is 2, and 6 bytes leave the
        // buffer. With only 5 bytes there, the frame stays until more arrive.
        const quint32 size = qFromBigEndian<quint32>(m_buffer.constData());
        if (size > MaxFrameSize) {
            qWarning("runtime: renderer channel frame of %u bytes refused", size);
            m_broken = true;
            m_socket->abort();
            return;
        }
        if (static_cast<quint32>(m_buffer.size()) < 4 + size)
            return;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(m_buffer.mid(4, static_cast<int>(size)), &error);
        m_buffer.remove(0, static_cast<int>(4 + size));
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            qWarning("runtime: renderer channel message is no JSON object");
            m_broken = true;
            m_socket->abort();
            return;
        }
        m_inbox.push_back(doc.object());
    }
}

bool RendererChannel::takeMessage(QJsonObject *message)
{
    if (m_inbox.empty())
        readFrames();
    if (m_inbox.empty())
        return false;
    *message = std::move(m_inbox.front());
    m_inbox.pop_front();
    return true;
}

bool RendererChannel::waitForMessage(int msecs)
{
    QDeadlineTimer deadline(msecs);
    readFrames();
    while (m_inbox.empty()) {
        if (!isConnected() || deadline.hasExpired())
            return false;
        // Unsent data goes first, since the awaited message may be the answer to it.
        if (m_socket->bytesToWrite() > 0)
            m_socket->waitForBytesWritten(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        else
            m_socket->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        readFrames();
    }
    return true;
}

void RendererChannel::close()
{
    m_broken = true;
    m_socket->disconnectFromServer();
    // Aborting drops bytes not yet written; call flush() beforehand when they matter.
    if (m_socket->state() != QLocalSocket::UnconnectedState)
        m_socket->abort();
}
