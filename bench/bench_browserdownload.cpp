// A big audio file downloaded the way the download view does it (a hidden
// browser widget, startDownload into a ".temp" file, completion through
// pageDownloadUpdated) against curl fetching the same file to the same
// disk. Both take turns in one run so that a busy machine weighs on both;
// the figure that matters is browser time / curl time (target: 1.5 at most).
//
//   bench_browserdownload [--repetitions=<n>] [--size-kib=<k>] [--dir=<folder>]
//                         [--query=<site transfer options>]
//
// --query adds the fixture site's transfer options to the audio address, e.g.
// "chunk=262144&delay=10" for a paced link (a few MiB/s) instead of the
// full loopback speed.
//
// Other arguments (those scripts/bench passes to every benchmark) are ignored.
// Every downloaded file is checked for its size and a sample of its bytes,
// so a broken download cannot pass as a fast one; any fault ends the run
// with exit code 1.

#include "benchsupport.h"
#include "fixturesite.h"
#include "hiddenbrowser.h"
#include "qcefbrowserapp.h"
#include "qcefcontext.h"
#include "qcefhideextwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int DownloadTimeoutMs = 10 * 60 * 1000;

// Size and a spread sample of bytes (start, end and 14 places between, 4 KiB
// each) of the file at path against what the site serves for rid.
bool checkFile(const QString &path, quint32 rid, QString *error)
{
    const qint64 size = FixtureSite::audioSize(rid);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() != size) {
        *error = QStringLiteral("%1 holds %2 bytes, expected %3").arg(path).arg(file.size()).arg(size);
        return false;
    }
    constexpr qint64 Piece = 4096;
    constexpr int Places = 16;
    for (int i = 0; i < Places; ++i) {
        const qint64 offset = std::max<qint64>(0, (size - Piece) * i / (Places - 1));
        const qint64 length = std::min(Piece, size - offset);
        if (!file.seek(offset) || file.read(length) != FixtureSite::audioBytes(rid, offset, length)) {
            *error = QStringLiteral("%1 differs from the served bytes at offset %2").arg(path).arg(offset);
            return false;
        }
    }
    return true;
}

// The hidden view a song task downloads with: no parent, a tool window
// parked off screen, progress reports on.
class DownloadProbe : public QCefHideExtWidget
{
public:
    explicit DownloadProbe(const QString &url) : QCefHideExtWidget(url, true, nullptr, Qt::Tool) {}
    ~DownloadProbe() override { closeBrowser(); }

    int loadEnds = 0;
    int progressReports = 0;
    int finalStatus = 0; // 0 while running
    qlonglong finalReceived = 0;

protected:
    void firstPolishEvent(QEvent *event) override
    {
        downloadProgressOn = 1;
        connect(this, &QCefWidget::pageLoadEnd, this, [this](int) { ++loadEnds; });
        connect(this, &QCefWidget::pageDownloadUpdated, this,
                [this](QString, QString, int status, qlonglong, qlonglong received, int) {
                    if (status == 0) {
                        ++progressReports;
                        return;
                    }
                    finalStatus = status;
                    finalReceived = received;
                });
        QCefHideExtWidget::firstPolishEvent(event);
    }
};

struct Options
{
    int repetitions = 3;
    quint32 sizeKib = 204800; // 200 MiB
    QString dir;
    QString query;
};

Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1String("--repetitions=")))
            options.repetitions = std::max(1, argument.section('=', 1).toInt());
        else if (argument.startsWith(QLatin1String("--size-kib=")))
            options.sizeKib = std::max(1u, argument.section('=', 1).toUInt());
        else if (argument.startsWith(QLatin1String("--dir=")))
            options.dir = argument.section('=', 1);
        else if (argument.startsWith(QLatin1String("--query=")))
            options.query = argument.section('=', 1);
    }
    return options;
}

class DownloadBench
{
public:
    DownloadBench(FixtureSite *site, const QString &folder) : m_site(site), m_folder(folder) {}

    bool openView()
    {
        m_view = std::make_unique<DownloadProbe>(m_site->httpUrl(QStringLiteral("/")));
        parkOffscreen(m_view.get());
        DownloadProbe *view = m_view.get();
        if (!waitFor([view] { return view->loadEnds > 0; }, 60000)) {
            m_error = QStringLiteral("the hidden view never loaded its page");
            return false;
        }
        return true;
    }

    void closeView()
    {
        m_view.reset();
        waitFor([] { return QCefBrowserApp::instance()->liveObjectCount() == 0; }, 15000);
    }

    // Seconds the browser took for url into a fresh file, or -1.
    double browserRun(const QString &url, quint32 rid, int round)
    {
        const QString target = QDir(m_folder).filePath(QStringLiteral("browser-%1/Ann-Rain.mp3.temp").arg(round));
        QDir().mkpath(QFileInfo(target).absolutePath());
        DownloadProbe *view = m_view.get();
        view->finalStatus = 0;
        view->progressReports = 0;
        QElapsedTimer timer;
        timer.start();
        if (!view->startDownload(url, target)) {
            m_error = QStringLiteral("startDownload refused");
            return -1;
        }
        if (!waitFor([view] { return view->finalStatus != 0; }, DownloadTimeoutMs)) {
            m_error = QStringLiteral("the browser download did not end in time");
            return -1;
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (view->finalStatus != 1) {
            m_error = QStringLiteral("the browser download ended with status %1 after %2 bytes")
                          .arg(view->finalStatus)
                          .arg(view->finalReceived);
            return -1;
        }
        if (view->progressReports == 0) {
            m_error = QStringLiteral("the browser download reported no progress");
            return -1;
        }
        if (!checkFile(target, rid, &m_error))
            return -1;
        QFile::remove(target);
        return seconds;
    }

    // Seconds curl took for url into a fresh file, or -1.
    double curlRun(const QString &url, quint32 rid, int round)
    {
        const QString target = QDir(m_folder).filePath(QStringLiteral("curl-%1/Ann-Rain.mp3").arg(round));
        QDir().mkpath(QFileInfo(target).absolutePath());
        QProcess curl;
        QElapsedTimer timer;
        timer.start();
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), target, url});
        if (!curl.waitForStarted(10000)) {
            m_error = QStringLiteral("curl did not start: %1").arg(curl.errorString());
            return -1;
        }
        QProcess *process = &curl;
        if (!waitFor([process] { return process->state() == QProcess::NotRunning; }, DownloadTimeoutMs)) {
            curl.kill();
            curl.waitForFinished(5000);
            m_error = QStringLiteral("curl did not end in time");
            return -1;
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
            m_error = QStringLiteral("curl failed with exit code %1").arg(curl.exitCode());
            return -1;
        }
        if (!checkFile(target, rid, &m_error))
            return -1;
        QFile::remove(target);
        return seconds;
    }

    QString error() const { return m_error; }

private:
    FixtureSite *m_site;
    QString m_folder;
    std::unique_ptr<DownloadProbe> m_view;
    QString m_error;
};

int runBench(const Options &options)
{
    FixtureSite site;
    if (!site.start()) {
        std::fprintf(stderr, "fixture site: %s\n", qPrintable(site.errorString()));
        return 1;
    }
    // Both downloads go to the same folder, so to the same disk.
    const QString base = options.dir.isEmpty() ? QDir::tempPath() : options.dir;
    QTemporaryDir folder(QDir(base).filePath(QStringLiteral("melodrop-download-bench-XXXXXX")));
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", qPrintable(base));
        return 1;
    }
    const quint32 rid = FixtureSite::songId(FixtureSite::AudioBig, options.sizeKib);
    const qint64 size = FixtureSite::audioSize(rid);
    std::printf("file: %lld bytes (%.1f MiB), %d repetitions, folder %s%s%s\n", static_cast<long long>(size),
                size / 1048576.0, options.repetitions, qPrintable(folder.path()),
                options.query.isEmpty() ? "" : ", transfer ", qPrintable(options.query));
    std::fflush(stdout);

    DownloadBench bench(&site, folder.path());
    if (!bench.openView()) {
        std::fprintf(stderr, "%s\n", qPrintable(bench.error()));
        return 1;
    }
    std::vector<double> browserTimes;
    std::vector<double> curlTimes;
    int result = 0;
    for (int round = 0; round < options.repetitions; ++round) {
        // A new query each round, so no round can be answered from a cache.
        QString url = site.httpUrl(QStringLiteral("/audio/%1.mp3?round=%2").arg(rid).arg(round));
        if (!options.query.isEmpty())
            url += QLatin1Char('&') + options.query;
        // Alternate who goes first, so neither always meets a warmer page cache.
        double curlSeconds = -1;
        double browserSeconds = -1;
        if (round % 2 == 0) {
            curlSeconds = bench.curlRun(url, rid, round);
            if (curlSeconds >= 0)
                browserSeconds = bench.browserRun(url, rid, round);
        } else {
            browserSeconds = bench.browserRun(url, rid, round);
            if (browserSeconds >= 0)
                curlSeconds = bench.curlRun(url, rid, round);
        }
        if (curlSeconds < 0 || browserSeconds < 0) {
            std::fprintf(stderr, "round %d: %s\n", round + 1, qPrintable(bench.error()));
            result = 1;
            break;
        }
        curlTimes.push_back(curlSeconds);
        browserTimes.push_back(browserSeconds);
        std::printf("round %d: browser %.3f s (%.1f MiB/s), curl %.3f s (%.1f MiB/s), ratio %.2f\n", round + 1,
                    browserSeconds, size / 1048576.0 / browserSeconds, curlSeconds, size / 1048576.0 / curlSeconds,
                    browserSeconds / curlSeconds);
        std::fflush(stdout);
    }
    bench.closeView();
    if (result != 0)
        return result;

    const double browserMedian = median(browserTimes);
    const double curlMedian = median(curlTimes);
    const double ratio = browserMedian / curlMedian;
    std::printf("median: browser %.3f s, curl %.3f s\n", browserMedian, curlMedian);
    std::printf("browser/curl ratio %.2f (target at most 1.50): %s\n", ratio,
                ratio <= 1.5 ? "within target" : "ABOVE TARGET");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCefContext::prepareApplication();
    QApplication application(argc, argv);
    const Options options = parseOptions(QCoreApplication::arguments());
    QTemporaryDir cache;
    int result = 1;
    {
        QCefContext context;
        context.setSubprocessPath(QStringLiteral(RENDER_EXECUTABLE));
        context.setCachePath(cache.path());
        if (context.initialise() != 0) {
            std::fprintf(stderr, "the browser runtime did not start\n");
            return 1;
        }
        result = runBench(options);
    }
    return result;
}
