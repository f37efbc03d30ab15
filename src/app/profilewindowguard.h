#pragma once
// One window program per profile. The first window program started on a
// profile folder listens on a local socket named after that folder (a hash
// of its absolute path, with the user id, in the user's runtime folder, so
// that other profiles and other users never meet); a later start on the
// same folder finds it there, asks it to bring its window to the front and
// ends instead of opening a second window on the same files.
//
// A socket left behind by a window program that crashed answers no
// connection: it is removed and the new start takes the profile. A lock file
// beside the socket makes the look-and-listen one step, so two starts at the
// same moment cannot both take the profile. A window program that is
// quitting tells a later start so; that start waits for its end and then
// takes the profile itself.

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

class ProfileWindowGuard : public QObject
{
    Q_OBJECT

public:
    enum Outcome {
        Claimed,        // this process holds the profile now and listens
        OtherWindowAsked, // another process holds it and was asked to come to the front
        Failed          // neither: no socket could be made (the window opens all the same)
    };

    explicit ProfileWindowGuard(const QString &profileFolder, QObject *parent = nullptr);
    ~ProfileWindowGuard() override;

    // The socket's full name for a profile folder.
    static QString serverNameFor(const QString &profileFolder);
    QString serverName() const { return m_name; }

    // Takes the profile, or asks its holder to show its window; waits at
    // most about waitMs for a holder's answer, or for a quitting holder's end.
    Outcome claimOrAsk(int waitMs);
    // From now on later starts are told that this program is quitting.
    void setQuitting();
    // Web pages a later start asks the holder to open (sent with its
    // request; only http and https addresses are taken).
    void setPagesToOpen(const QStringList &urls) { m_pagesToOpen = urls; }
    // Why claimOrAsk failed.
    QString errorString() const { return m_error; }

signals:
    // Another start on this profile asks for the window, and maybe for pages
    // to open (before frontRequested).
    void frontRequested();
    void pagesRequested(const QStringList &urls);

private:
    // 1: a holder was asked (or is busy and keeps the profile); 0: nobody
    // listens; -1: the holder has ended meanwhile, look again.
    int askHolder(int waitMs);
    bool listen();
    void serve(QLocalSocket *socket);

    QString m_name;
    QLocalServer *m_server = nullptr;
    bool m_quitting = false;
    QStringList m_pagesToOpen;
    QString m_error;
};
