#pragma once
// The command line's face of the task scheduler: downloads the given
// catalog and song pages with the same tasks and the same scheduler as the
// task list window, on a list of its own (the window's task cache is not
// touched), and reports on a text stream instead of a window.
//
// One line per song when it ends: its result, the file's path relative to
// the save folder (its address when it has no file) and the task's
// message. On a terminal one more line shows the progress and is redrawn in
// place; elsewhere nothing but whole lines is written. When the list comes
// to rest, or when interrupt() is called, a summary follows and finished()
// carries the exit code: 0 when every song was downloaded or was there
// already, 1 when any song or catalog failed, or the run was interrupted.

#include "batchrowlist.h"
#include "transfertotals.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <memory>

class TaskRow;
class TaskScheduler;

class BatchDownload : public QObject
{
    Q_OBJECT

public:
    // Writes to out; a terminal gets the progress line.
    explicit BatchDownload(FILE *out, bool terminal, QObject *parent = nullptr);
    ~BatchDownload() override;

    // Only failed songs and the summary are written.
    void setQuiet(bool quiet) { m_quiet = quiet; }
    // Waits this long before the first restart of a failed task (the
    // scheduler's delay otherwise).
    void setRetryDelay(int firstMs);

    // Whether every address is a catalog or song page of the music site (its
    // host as the settings give it); false with the reason in *error
    // otherwise. Needs no browser: the command line asks before one starts.
    static bool checkAddresses(const QStringList &addresses, QString *error);
    // Adds a task per page and starts them. The addresses must pass
    // checkAddresses; otherwise nothing starts and false comes back with
    // the reason in *error.
    bool start(const QStringList &addresses, QString *error);
    // Stops every task now (their unfinished downloads stay unfinished, no
    // song file is left half written under its name), writes the summary
    // and finishes with 1. Only the first call counts.
    void interrupt();

    bool isFinished() const { return m_exitCode >= 0; }
    int exitCode() const { return m_exitCode; }

    // "完成", "跳过" or "失败" and the rest of a song's line.
    static QString songLine(const TaskRow *song, const QString &saveFolder);
    // The line of a failed catalog: "失败", its address and why.
    static QString catalogLine(const TaskRow *catalog);

signals:
    void finished(int exitCode);

private:
    void onTaskStarted(TaskRow *row);
    void onTaskEnded(TaskRow *row);
    void onTaskProgressed(TaskRow *row, qint64 received, qint64 total);
    void finish(bool interrupted);
    void write(const QString &line);
    void drawProgress();
    QString progressText() const;
    QString summaryText(bool interrupted) const;

    FILE *m_out;
    bool m_terminal;
    bool m_quiet = false;
    bool m_progressShown = false;
    int m_exitCode = -1;
    QString m_saveFolder;
    BatchRowList m_rows;
    std::unique_ptr<TaskScheduler> m_scheduler;
    TransferTotals m_totals;
    QElapsedTimer m_clock;
    QTimer m_progressTimer;
    // Failed songs the scheduler will restart: their line waits for their
    // last end.
    QSet<const TaskRow *> m_awaitingRestart;
};
