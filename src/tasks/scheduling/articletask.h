#pragma once
// Resolves and downloads one song: a MusicDetailView finds the audio
// address, then a DownView saves the file. Songs that may not be played on a
// PC and files that exist already (unless DownExistFile) are skipped.
//
// The file's name is chosen by SongFileChooser and claimed on disk
// (SongFileClaim) until the task ends; the archive entry is written before
// the claim is let go, so whoever takes the name next knows whose file it
// is. While another download of the same song (in this program or another)
// holds the name, the task asks again every 300 ms and then skips the file
// that one saved.

#include "articleinfo.h"
#include "basetask.h"
#include "songfileclaim.h"

#include <QTimer>

class DownView;
class MusicDetailView;

class ArticleTask : public BaseTask
{
    Q_OBJECT

public:
    explicit ArticleTask(QObject *parent = nullptr);
    ~ArticleTask() override;

    ArticleInfo article;
    // The views of the running run, owned; none once the run has ended.
    MusicDetailView *detailView = nullptr;
    DownView *downView = nullptr;

    void setArticle(const ArticleInfo &song);

    int start() override;
    int stop() override;
    void save(QJsonObject &object) const override;
    int load(const QJsonObject &object) override;

signals:
    // The running download's bytes received and expected total (0 or less
    // when unknown), for the task's row.
    void taskProgress(TaskTreeWidgetItem *item, qint64 received, qint64 total);

public slots:
    void onViewTaskStart();
    void onViewTaskEnd();
    void onDownTaskStart();
    void onDownTaskEnd();

    // The song's key in the download archive: its id, or its page address
    // when it has none.
    QString archiveId() const;
    // The song's file in the save folder: where the archive says it was
    // saved, else its own name when a file is there (one saved before the
    // archive existed) that the archive gives to no other song; empty when
    // there is none.
    QString localFilePath() const;

private:
    void updateTaskInfo();
    void deleteViews();
    int skip(const char *logText, int code, const QString &message);
    // Chooses the file for the audio now that its extension is known, and
    // starts the download there, or ends the task (skipped, no free name).
    void startDownloadIntoChosenFile();
    void recordDownload();
    // The song has its file now: its catalog's playlist lists it.
    void updatePlaylist();
    void releaseClaim();

    SongFileClaim m_claim;  // the name the running download writes
    QString m_claimedPath;  // its path relative to the save folder
    bool m_renamed = false;
    QTimer m_waitTimer;     // asks again for a name another download holds
    bool m_waitLogged = false;
};
