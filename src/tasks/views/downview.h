#pragma once
// Saves a song's audio file: the browser downloads the address into
// "<final name>.temp" without a dialog; when it is complete it gets the
// song's tags (see SongTagger; while the WriteTags setting is on) and then
// the ".temp" file replaces the final one in one step, so an older file of
// that name stays until the new one is whole and tagged. A file that cannot
// be tagged is saved as it came, and the result message says so. A view
// closed while it works (its task stopped, the program quitting) leaves no
// ".temp" file behind, also when the tagging in progress ends after it.
//
// An audio address that answers that the site is busy or failing (HTTP 429
// and 5xx, which the engine tells alike and without their Retry-After) is
// asked again in the same run, after 2, 4 and then 8 s; only then does the
// song fail.

#include "taskview.h"

#include <QString>

#include <atomic>
#include <memory>

class DownView : public TaskView
{
    Q_OBJECT

public:
    DownView(const QString &url, bool hide, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    int logThreshold = 0;   // percentage above which the next progress line is logged
    qint64 lastReceived = 0; // received bytes of the last progress report
    // The file to write; empty: the song's own path in the save folder.
    QString targetPath;
    // "<targetPath>.temp" was made by the song's claim on the name (see
    // SongFileClaim): the download writes into it as it is.
    bool tempClaimed = false;

    // 0 when the download was started; -1 when the view had to end (it has
    // emitted taskEnd then).
    int startAudioDownload();
    // The file the download writes, once started.
    QString savedFilePath() const { return m_targetPath; }

    // Removes again what views closed while they worked left of their
    // transfers: the browser may still write a partial file after the
    // close, and a program that ends at once gives it no time to clean up.
    // Main thread.
    static void removeAbandonedFiles();

signals:
    // Bytes received so far and the expected total (0 or less when the
    // server gave no length), from each report of the running download.
    void downloadProgress(qint64 received, qint64 total);

public slots:
    void onPageDownloadUpdated(QString strUrl, QString strFilePath, int iDownStatus, qlonglong iTotalBytes,
                               qlonglong iReceivedBytes, int percent);

protected:
    void beginWork() override;
    void endWork() override;
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void endWith(int code, const QString &message);
    void finish(const QString &tempPath, qlonglong received, qlonglong total);
    // Gives the complete file its final name and ends with message.
    void saveFile(const QString &from, const QString &finalPath, const QString &message);
    void logProgress(qlonglong received, qlonglong total, int percent);

    // Asks for the file again after the site answered it was busy.
    void downloadAgain();
    static QStringList &abandonedFiles();

    QString m_targetPath;
    int m_busyRetries = 0; // downloads asked again after a busy answer
    qint64 m_nextByteLog = 0; // transfers of unknown size log by bytes
    bool m_tagging = false;   // the download is complete; its file is being tagged
    bool m_saved = false;     // the ".temp" file has its final name
    // Set when the view is closed before the file was saved: the tagging
    // in progress then removes the ".temp" file it has finished with.
    std::shared_ptr<std::atomic<bool>> m_abandoned = std::make_shared<std::atomic<bool>>(false);
};
