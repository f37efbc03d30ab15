// The download tasks end to end on loopback: a 45-song playlist read by a
// catalog task, then its songs downloaded by song tasks one after another
// and three at a time, against the fixture site.
//
//   bench_tasks [--songs=<n>] [--size-kib=<k>] [--query=<site transfer options>]
//
// --query adds the fixture site's transfer options to every song's audio
// address, e.g. "chunk=65536&delay=100" for a paced link on which the
// transfer, not the machine, sets the pace (as on a real network).
//
// Prints the listing time, songs per minute for both ways and their ratio
// (target: three at a time at least 2.5 times one at a time), and one song's
// time split into page load, play to audio request, and transfer, with the
// per-song overhead beyond the transfer (target: under 1 s). Every file is
// compared byte for byte with what the site sent; any fault ends the run
// with exit code 1. Other arguments are ignored.

#include "articletask.h"
#include "benchsupport.h"
#include "browserruntime.h"
#include "catalogtask.h"
#include "cfg.h"
#include "downview.h"
#include "fixturesite.h"
#include "musicdetailview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Options
{
    int songs = 45;
    int sizeKib = 0; // 0: the site's own sizes (about 20 to 80 KB)
    QString query;   // transfer options for the audio addresses
};

Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (const QString &argument : arguments) {
        if (argument.startsWith("--songs="))
            options.songs = qBound(1, argument.mid(8).toInt(), 999);
        else if (argument.startsWith("--size-kib="))
            options.sizeKib = qMax(0, argument.mid(11).toInt());
        else if (argument.startsWith("--query="))
            options.query = argument.mid(8);
    }
    return options;
}

// One song's way through its task, in milliseconds from its start.
struct SongTimes
{
    double pageLoaded = -1;
    double audioFound = -1;
    double ended = -1;
};

class Bench
{
public:
    Bench(FixtureSite &site, const Options &options, const QString &saveFolder)
        : m_site(site), m_options(options), m_saveFolder(saveFolder)
    {
    }

    // Lists the playlist; false on a fault.
    bool list(int number, CatalogInfo &catalog, double &ms)
    {
        CatalogTask task;
        task.Url = m_site.httpUrl(QStringLiteral("/playlist_detail/%1").arg(number));
        QElapsedTimer timer;
        timer.start();
        task.start();
        if (!waitFor([&] { return task.TaskState == BaseTask::Ended; }, 10 * 60 * 1000)
            || task.resultCode != 0 || task.catalog.articles.size() != number % 1000) {
            std::fprintf(stderr, "listing failed: %d %s, %d songs\n", task.resultCode,
                         qPrintable(task.resultMessage), int(task.catalog.articles.size()));
            return false;
        }
        ms = double(timer.elapsed());
        catalog = task.catalog;
        return true;
    }

    // Downloads every song with `atOnce` tasks running; the songs per minute,
    // and the times of each song. False on a fault.
    bool download(const CatalogInfo &catalog, int atOnce, double &songsPerMinute, std::vector<SongTimes> &times)
    {
        std::vector<std::unique_ptr<ArticleTask>> tasks;
        // The song page passes its query on to the audio address.
        QStringList query;
        if (m_options.sizeKib > 0)
            query.append(QStringLiteral("size=%1").arg(qint64(m_options.sizeKib) * 1024));
        if (!m_options.query.isEmpty())
            query.append(m_options.query);
        for (ArticleInfo song : catalog.articles) {
            if (!query.isEmpty())
                song.Url += QLatin1Char('?') + query.join(QLatin1Char('&'));
            auto task = std::make_unique<ArticleTask>();
            task->setArticle(song);
            tasks.push_back(std::move(task));
        }
        times.assign(tasks.size(), SongTimes());
        std::vector<QElapsedTimer> clocks(tasks.size());
        size_t next = 0;
        std::function<void()> startNext = [&] {
            if (next >= tasks.size())
                return;
            const size_t i = next++;
            ArticleTask *task = tasks[i].get();
            clocks[i].start();
            task->start();
            QObject::connect(task->detailView, &QCefWidget::pageLoadEnd, task, [&, i](int) {
                if (times[i].pageLoaded < 0)
                    times[i].pageLoaded = double(clocks[i].elapsed());
            });
            QObject::connect(task->detailView, &TaskView::taskEnd, task,
                             [&, i] { times[i].audioFound = double(clocks[i].elapsed()); });
        };
        for (auto &task : tasks) {
            const size_t i = size_t(&task - &tasks[0]);
            QObject::connect(task.get(), &BaseTask::taskEnd, task.get(), [&, i] {
                times[i].ended = double(clocks[i].elapsed());
                QTimer::singleShot(0, [&] { startNext(); });
            });
        }
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < atOnce; ++i)
            startNext();
        const bool done = waitFor(
            [&] {
                return next == tasks.size()
                    && std::all_of(tasks.begin(), tasks.end(),
                                   [](const auto &t) { return t->TaskState == BaseTask::Ended; });
            },
            30 * 60 * 1000);
        const double minutes = double(timer.elapsed()) / 60000.0;
        if (!done)
            return false;
        for (const auto &task : tasks) {
            if (task->resultCode != 0 || !sameAsSite(*task))
                return false;
        }
        songsPerMinute = double(tasks.size()) / minutes;
        return true;
    }

private:
    bool sameAsSite(const ArticleTask &task) const
    {
        QFile file(task.article.audioFilePath(m_saveFolder));
        const quint32 rid = task.article.Id.toUInt();
        const qint64 size = m_options.sizeKib > 0 ? qint64(m_options.sizeKib) * 1024 : FixtureSite::audioSize(rid);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != FixtureSite::audioBytes(rid, 0, size)) {
            std::fprintf(stderr, "wrong file: %s (%d %s)\n", qPrintable(file.fileName()), task.resultCode,
                         qPrintable(task.resultMessage));
            return false;
        }
        return true;
    }

    FixtureSite &m_site;
    Options m_options;
    QString m_saveFolder;
};

int runBench(const Options &options)
{
    FixtureSite site;
    if (!site.start()) {
        std::fprintf(stderr, "fixture site: %s\n", qPrintable(site.errorString()));
        return 1;
    }
    QTemporaryDir save;
    Cfg cfg;
    cfg.main.SiteHost = site.host();
    cfg.main.SavePath = save.path();
    cfg.main.DownExistFile = 1;

    Bench bench(site, options, save.path());
    CatalogInfo one;
    CatalogInfo three;
    double listMs = 0;
    double listMs2 = 0;
    // Two playlists of the same size with different songs, so that the
    // second run fetches everything anew.
    if (!bench.list(11000 + options.songs, one, listMs) || !bench.list(12000 + options.songs, three, listMs2))
        return 1;
    double oneRate = 0;
    double threeRate = 0;
    std::vector<SongTimes> oneTimes;
    std::vector<SongTimes> threeTimes;
    if (!bench.download(one, 1, oneRate, oneTimes) || !bench.download(three, 3, threeRate, threeTimes)) {
        std::fprintf(stderr, "downloads failed\n");
        return 1;
    }

    std::vector<double> load, play, transfer, overhead;
    for (const SongTimes &t : oneTimes) {
        load.push_back(t.pageLoaded);
        play.push_back(t.audioFound - t.pageLoaded);
        transfer.push_back(t.ended - t.audioFound);
        overhead.push_back(t.audioFound);
    }
    std::printf("playlist of %d songs listed in %.0f ms (second list %.0f ms)\n", options.songs, listMs, listMs2);
    std::printf("one at a time:   %.1f songs/min\n", oneRate);
    std::printf("three at a time: %.1f songs/min\n", threeRate);
    std::printf("ratio three/one: %.2f (target >= 2.5)\n", threeRate / oneRate);
    std::printf("one song (median of %d, one at a time): page load %.0f ms, play to audio request %.0f ms, "
                "transfer %.0f ms\n",
                int(oneTimes.size()), median(load), median(play), median(transfer));
    std::printf("per-song overhead beyond the transfer: %.0f ms (target < 1000 ms)\n", median(overhead));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return runWithBrowser(argc, argv, [] { return runBench(parseOptions(QCoreApplication::arguments())); });
}
