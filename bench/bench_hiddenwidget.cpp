// How long a hidden task view takes from its construction to the load end
// of its page: the fixed cost every song and catalog task pays before it can
// do any work. The view is built the way a task builds its views (no parent,
// a tool window parked off screen, watchers set at the first polish) on a
// small catalog page of the fixture site, once on a cacheable page and once
// on a site that forbids caching everywhere; a bare QWebEnginePage on the
// same no-store page is the yardstick. Each repetition is one view; the
// next one starts after the previous browser has fully closed. The counter
// created_ms is the part until the browser existed (pageAfterCreated),
// loadstart_ms the part until its page began to load (pageLoadStart; for
// the bare page, loadStarted).
//
// At the end: the medians and their ratio, and the memory (PSS of this
// process and every process it started) with one to four hidden views open
// at once on a no-store song page, with the cost of each further view.

#include "benchsupport.h"
#include "fixturesite.h"
#include "hiddenbrowser.h"
#include "qcefbrowserapp.h"
#include "qcefcontext.h"
#include "qcefhideextwidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QHash>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Load ends are timed: look for them every millisecond.
constexpr int kPollMs = 1;

FixtureSite *g_site = nullptr;
FixtureSite *g_noStoreSite = nullptr;
std::vector<double> g_hiddenNoStoreMs;
std::vector<double> g_bareNoStoreMs;

double upperMedian(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// PSS in KiB of a process, from the kernel's rollup.
qint64 pssKiB(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The role of a process: Chromium's "--type=" switch, else its name.
QString processRole(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> words = file.readAll().split('\0');
    for (const QByteArray &word : words) {
        if (word.startsWith("--type="))
            return QString::fromUtf8(word.mid(7));
    }
    return QFileInfo(QString::fromUtf8(words.value(0))).fileName();
}

// PSS of this process and all its descendants (renderers, GPU, zygotes; not
// the fixture site);
// with `parts`, also by role ("browser" for this process).
double totalPssMiB(QMap<QString, double> *parts = nullptr)
{
    QHash<qint64, qint64> parentOf;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        parentOf.insert(pid, fields.value(1).toLongLong());
    }
    const qint64 self = QCoreApplication::applicationPid();
    qint64 total = 0;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        qint64 p = it.key();
        for (int depth = 0; depth < 16 && p > 1 && p != self; ++depth)
            p = parentOf.value(p, 0);
        if (p != self)
            continue;
        if (processRole(it.key()) == QLatin1String("python3"))
            continue; // the fixture site
        const qint64 kib = pssKiB(it.key());
        total += kib;
        if (parts)
            (*parts)[it.key() == self ? QStringLiteral("browser") : processRole(it.key())] += kib / 1024.0;
    }
    return total / 1024.0;
}

// A catalog view's set-up: body capture of the list answers, connections
// made at the first polish, before the browser exists.
class ProbeView : public QCefHideExtWidget
{
public:
    explicit ProbeView(const QString &url) : QCefHideExtWidget(url, true, nullptr, Qt::Tool) {}
    ~ProbeView() override { closeBrowser(); }

    QElapsedTimer *clock = nullptr;
    qint64 createdNs = 0;
    qint64 loadStartNs = 0;
    int loadEnds = 0;
    int loadErrors = 0;
    int status = 0;

protected:
    void firstPolishEvent(QEvent *event) override
    {
        responseFilterKeys.append(QStringLiteral("/api/www/"));
        responseFilterOn = 1;
        connect(this, &QCefWidget::pageLoadEnd, this, [this](int code) {
            status = code;
            ++loadEnds;
        });
        connect(this, &QCefWidget::pageAfterCreated, this, [this] { createdNs = clock->nsecsElapsed(); });
        connect(this, &QCefWidget::pageLoadStart, this, [this](int) {
            if (loadStartNs == 0)
                loadStartNs = clock->nsecsElapsed();
        });
        connect(this, &QCefWidget::pageLoadError, this, [this](int, QString, QString) { ++loadErrors; });
        QCefHideExtWidget::firstPolishEvent(event);
    }
};

void BM_HiddenWidgetToLoadEnd(benchmark::State &state)
{
    const bool noStore = state.range(0) != 0;
    const QString url = (noStore ? g_noStoreSite : g_site)->httpUrl(QStringLiteral("/playlist_detail/5"));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *view = new ProbeView(url);
        view->clock = &timer;
        parkOffscreen(view);
        const bool ended = waitFor([view] { return view->loadEnds + view->loadErrors > 0; }, 60000, kPollMs);
        const double seconds = timer.nsecsElapsed() / 1e9;
        const int status = view->status;
        const double createdSeconds = view->createdNs / 1e9;
        const double loadStartSeconds = view->loadStartNs / 1e9;
        delete view;
        // The next view starts with no browser of this one still closing.
        const bool closed = waitFor([] { return QCefBrowserApp::instance()->liveObjectCount() == 0; }, 15000, kPollMs);
        if (!ended || status != 200) {
            state.SkipWithError(ended ? "the page did not load with status 200" : "no load end within 60 s");
            break;
        }
        if (!closed) {
            state.SkipWithError("the closed view's browser never went away");
            break;
        }
        state.SetIterationTime(seconds);
        if (noStore)
            g_hiddenNoStoreMs.push_back(seconds * 1000);
        // Part of the time until the runtime handed the browser over.
        state.counters["created_ms"] = createdSeconds * 1000;
        state.counters["loadstart_ms"] = loadStartSeconds * 1000;
    }
}
BENCHMARK(BM_HiddenWidgetToLoadEnd)
    ->ArgName("nostore")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->DisplayAggregatesOnly(true);

// The yardstick: a bare page of the same Chromium on the same no-store page,
// from its construction to Qt's load end.
void BM_BarePageToLoadEnd(benchmark::State &state)
{
    const QString url = g_noStoreSite->httpUrl(QStringLiteral("/playlist_detail/5"));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *page = new QWebEnginePage(QWebEngineProfile::defaultProfile());
        int finished = 0;
        bool ok = false;
        qint64 loadStartNs = 0;
        QObject::connect(page, &QWebEnginePage::loadStarted, [&] {
            if (loadStartNs == 0)
                loadStartNs = timer.nsecsElapsed();
        });
        QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool success) {
            ok = success;
            ++finished;
        });
        page->load(QUrl(url));
        const bool ended = waitFor([&] { return finished > 0; }, 60000, kPollMs);
        const double seconds = timer.nsecsElapsed() / 1e9;
        delete page;
        if (!ended || !ok) {
            state.SkipWithError("the bare page did not load");
            break;
        }
        state.SetIterationTime(seconds);
        g_bareNoStoreMs.push_back(seconds * 1000);
        // Part of the time until the page began to load (loadStarted).
        state.counters["loadstart_ms"] = loadStartNs / 1e6;
    }
}
BENCHMARK(BM_BarePageToLoadEnd)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->DisplayAggregatesOnly(true);

// Memory with 1..4 hidden views open at once on a no-store song page.
void reportMemory()
{
    std::vector<std::unique_ptr<ProbeView>> views;
    std::vector<double> pss;
    QElapsedTimer clock;
    clock.start();
    for (int n = 1; n <= 4; ++n) {
        auto view = std::make_unique<ProbeView>(
            g_noStoreSite->httpUrl(QStringLiteral("/play_detail/%1").arg(45001 + n)));
        view->clock = &clock;
        parkOffscreen(view.get());
        ProbeView *raw = view.get();
        views.push_back(std::move(view));
        if (!waitFor([raw] { return raw->loadEnds + raw->loadErrors > 0; }, 60000, kPollMs)) {
            std::printf("memory: view %d did not load\n", n);
            return;
        }
        // Let the renderer settle (timers, garbage collection) before reading.
        waitFor([] { return false; }, 1500, kPollMs);
        QMap<QString, double> parts;
        pss.push_back(totalPssMiB(&parts));
        QStringList line;
        for (auto it = parts.cbegin(); it != parts.cend(); ++it)
            line.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value(), 0, 'f', 0));
        std::printf("memory with %d hidden view(s), MiB by process role: %s\n", n, qPrintable(line.join(", ")));
    }
    std::printf("memory (PSS, this process and its children) with 1..4 hidden views: %.0f, %.0f, %.0f, %.0f MiB\n",
                pss[0], pss[1], pss[2], pss[3]);
    std::printf("memory: each further hidden view %.1f MiB (target at most 40)\n", (pss[3] - pss[0]) / 3);
    views.clear();
    waitFor([] { return QCefBrowserApp::instance()->liveObjectCount() == 0; }, 15000, kPollMs);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCefContext::prepareApplication();
    QApplication application(argc, argv);
    QTemporaryDir cache;
    FixtureSite site;
    FixtureSite noStoreSite;
    if (!site.start() || !noStoreSite.start({QStringLiteral("--nostore")})) {
        std::fprintf(stderr, "fixture site: %s%s\n", qPrintable(site.errorString()),
                     qPrintable(noStoreSite.errorString()));
        return 1;
    }
    g_site = &site;
    g_noStoreSite = &noStoreSite;
    {
        QCefContext context;
        context.setSubprocessPath(QStringLiteral(RENDER_EXECUTABLE));
        context.setCachePath(cache.path());
        if (context.initialise() != 0) {
            std::fprintf(stderr, "the browser runtime did not start\n");
            return 1;
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        const double hidden = upperMedian(g_hiddenNoStoreMs);
        const double bare = upperMedian(g_bareNoStoreMs);
        if (hidden > 0 && bare > 0)
            std::printf("no-store page, construction to load end (medians): hidden view %.0f ms, bare page %.0f ms, "
                        "ratio %.2f (target at most 1.2)\n",
                        hidden, bare, hidden / bare);
        reportMemory();
    }
    g_site = nullptr;
    g_noStoreSite = nullptr;
    return 0;
}
