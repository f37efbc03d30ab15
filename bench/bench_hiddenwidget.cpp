// How long a hidden task view takes from its construction to the load end
// of its page: the fixed cost every song and catalog task pays before it can
// do any work. The view is built the way a task builds its views (no parent,
// a tool window parked off screen, watchers set at the first polish) on a
// small catalog page of the fixture site. Each repetition is one view; the
// next one starts after the previous browser has fully closed. The counter
// created_ms is the part until the browser existed (pageAfterCreated),
// loadstart_ms the part until its page began to load (pageLoadStart).

#include "fixturesite.h"
#include "hiddenbrowser.h"
#include "qcefbrowserapp.h"
#include "qcefcontext.h"
#include "qcefhideextwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

FixtureSite *g_site = nullptr;

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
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
    const QString url = g_site->httpUrl(QStringLiteral("/playlist_detail/5"));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *view = new ProbeView(url);
        view->clock = &timer;
        parkOffscreen(view);
        const bool ended = waitFor([view] { return view->loadEnds + view->loadErrors > 0; }, 60000);
        const double seconds = timer.nsecsElapsed() / 1e9;
        const int status = view->status;
        const double createdSeconds = view->createdNs / 1e9;
        const double loadStartSeconds = view->loadStartNs / 1e9;
        delete view;
        // The next view starts with no browser of this one still closing.
        const bool closed = waitFor([] { return QCefBrowserApp::instance()->liveObjectCount() == 0; }, 15000);
        if (!ended || status != 200) {
            state.SkipWithError(ended ? "the page did not load with status 200" : "no load end within 60 s");
            break;
        }
        if (!closed) {
            state.SkipWithError("the closed view's browser never went away");
            break;
        }
        state.SetIterationTime(seconds);
        // Part of the time until the runtime handed the browser over.
        state.counters["created_ms"] = createdSeconds * 1000;
        state.counters["loadstart_ms"] = loadStartSeconds * 1000;
    }
}
BENCHMARK(BM_HiddenWidgetToLoadEnd)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->DisplayAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QTemporaryDir cache;
    FixtureSite site;
    if (!site.start()) {
        std::fprintf(stderr, "fixture site: %s\n", qPrintable(site.errorString()));
        return 1;
    }
    g_site = &site;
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
    }
    g_site = nullptr;
    return 0;
}
