#pragma once
// Tasks whose runs the test ends by hand, for the scheduling rules of the
// task tree: they start and stop like the real ones (state, run loop,
// signals) but open no page. A scripted catalog ends with the songs the test
// gives it.

#include "articletask.h"
#include <QCoreApplication>
#include <QEvent>
#include "catalogtask.h"
#include "tasktreewidget.h"
#include "tasktreewidgetitem.h"

class ScriptedSong : public ArticleTask
{
public:
    explicit ScriptedSong(const QString &url)
    {
        ArticleInfo song;
        song.Url = url;
        song.Title = url.section(QLatin1Char('/'), -1);
        setArticle(song);
        TaskId = url;
    }
    int start() override { return BaseTask::start(); }
    int stop() override { return BaseTask::stop(); }
    // Ends the running task with the code (negative: failed).
    void finish(int code)
    {
        resultCode = code;
        resultMessage = code < 0 ? QStringLiteral("failed") : QStringLiteral("done");
        BaseTask::stop();
    }
};

class ScriptedCatalog : public CatalogTask
{
public:
    explicit ScriptedCatalog(const QString &url)
    {
        Url = url;
        catalog.Url = url;
    }
    int start() override { return BaseTask::start(); }
    int stop() override { return BaseTask::stop(); }
    void finish(int code, const QStringList &songUrls = {})
    {
        catalog.articles.clear();
        for (const QString &url : songUrls) {
            ArticleInfo song;
            song.Url = url;
            song.Title = url.section(QLatin1Char('/'), -1);
            song.Index = catalog.articles.size();
            song.NotListen = true; // a song row started from here ends at once, skipped
            catalog.articles.append(song);
        }
        catalog.Title = QStringLiteral("Catalog of ") + Url;
        resultCode = code;
        resultMessage = QStringLiteral("listed");
        BaseTask::stop();
    }
};

// Serves the starts that ended tasks booked, as the event loop would, until
// none is left (tasks that end at once book further ones).
inline void settle(TaskTreeWidget &tree)
{
    while (tree.hasBookedStarts())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// Appends a row with the task to the tree (under parent, if given).
template <class Task>
Task *addScripted(TaskTreeWidget &tree, Task *task, TaskTreeWidgetItem *parent = nullptr)
{
    auto *row = new TaskTreeWidgetItem;
    row->setTask(task);
    tree.adoptRow(row, parent);
    return task;
}
