#pragma once
// One end of the private connection between the browser process and its
// renderer sub-process: JSON objects, each framed by its length (4 bytes,
// big-endian). A frame longer than MaxFrameSize or a body that is no JSON
// object breaks the connection.

#include <QJsonObject>
#include <QObject>

#include <deque>

class QLocalSocket;

class RendererChannel : public QObject
{
    Q_OBJECT

public:
    static constexpr quint32 MaxFrameSize = 256u * 1024u * 1024u;

    // Takes the socket over.
    explicit RendererChannel(QLocalSocket *socket, QObject *parent = nullptr);
    ~RendererChannel() override;

    bool isConnected() const;
    // Queues the message and pushes it out as far as the socket takes it
    // without waiting; false when it could not be sent.
    bool send(const QJsonObject &message);
    // Waits until everything queued has been written; false on time-out or
    // a broken connection.
    bool flush(int msecs);
    // Takes the oldest complete message that has arrived.
    bool takeMessage(QJsonObject *message);
    bool hasMessage() const { return !m_inbox.empty(); }
    // Blocks (without running the event loop) until a message has arrived;
    // false on time-out or a broken connection.
    bool waitForMessage(int msecs);
    void close();

signals:
    void messageArrived();
    void disconnected();

private:
    void readFrames();

    QLocalSocket *m_socket;
    QByteArray m_buffer;
    std::deque<QJsonObject> m_inbox;
    bool m_broken = false;
};
