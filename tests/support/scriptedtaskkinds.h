#pragma once
// Tasks whose runs the test ends by hand, for the scheduling rules: they
// start and stop like the real ones (state, run loop, signals) but open no
// page. A scripted catalog ends with the songs the test gives it.

#include "articletask.h"
#include "catalogtask.h"

#include <QStringList>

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
