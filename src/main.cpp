// Entry point: brings the process up in a fixed order, serves as the browser
// runtime's sub-process when started as one, runs the main window (or, with
// --download, a download without a window) and takes everything down again
// in a fixed order.

#include "appconst.h"
#include "batchcommandline.h"
#include "batchdownload.h"
#include "cfg.h"
#include "downview.h"
#include "exitdeadline.h"
#include "loghandler.h"
#include "mainwnd.h"
#include "orderlyquit.h"
#include "profilewindowguard.h"
#include "programlanguage.h"
#include "qcefcontext.h"
#include "quitsignals.h"
#include "siteurl.h"
#include "taskdlg.h"
#include "uiresources.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMessageBox>

#include <memory>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Once the window program quits, it ends within this time whatever it is
// waiting for (the runtime's own wait for its browsers is 10 s at most).
constexpr int QuitDeadlineMs = 25000;
// How long a second start waits for the answer of the window program that
// holds its profile (which may itself be starting or quitting).
constexpr int ProfileAnswerMs = 30000;

// A process the runtime started for itself carries its "type" switch.
bool startedAsSubprocess(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith("--type="))
            return true;
    }
    return false;
}

void printLine(FILE *out, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fputs(bytes.constData(), out);
    std::fflush(out);
}

} // namespace

int main(int argc, char *argv[])
{
    BatchCommandLine commandLine;
    if (!startedAsSubprocess(argc, argv)) {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        commandLine.parse(arguments);
        switch (commandLine.mode) {
        case BatchCommandLine::HelpMode: {
            // Qt's headings of the help ("用法：", "选项：") in the program's language.
            QCoreApplication help(argc, argv);
            ProgramLanguage::install();
            printLine(stdout, BatchCommandLine::helpText());
            return 0;
        }
        case BatchCommandLine::VersionMode:
            printLine(stdout, BatchCommandLine::versionText());
            return 0;
        case BatchCommandLine::ErrorMode: {
            // Read again with Qt's translations: its own messages (a missing
            // value, an unknown option) come in the program's language too.
            QCoreApplication error(argc, argv);
            ProgramLanguage::install();
            commandLine.parse(arguments);
            printLine(stderr, commandLine.errorText);
            printLine(stderr, QStringLiteral("用法见 %1 --help").arg(QString::fromLocal8Bit(argv[0])));
            return 2;
        }
        case BatchCommandLine::DownloadMode:
            // Without a display the pages are drawn off screen.
            if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            break;
        case BatchCommandLine::WindowMode:
            break;
        }
    }
    const bool batch = commandLine.mode == BatchCommandLine::DownloadMode;

    // Bounds the rest of the process's life once the window program quits
    // (see below); destroyed last, it covers the runtime's and Qt's end.
    ExitDeadline deadline;
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCefContext::prepareApplication();
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QLatin1String(AppConst::OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(AppConst::ApplicationName));
    // Qt's own texts (standard buttons, …) in the program's language, with
    // or without a window.
    if (!startedAsSubprocess(argc, argv))
        ProgramLanguage::install();

    // One window program per profile: a second start brings the first one's
    // window to the front and ends, before it starts a browser runtime on
    // the same files.
    std::unique_ptr<ProfileWindowGuard> profileGuard;
    if (!startedAsSubprocess(argc, argv) && commandLine.mode == BatchCommandLine::WindowMode) {
        const QString profileFolder = appFilePath(QLatin1String(AppConst::ProfileFolder));
        QDir().mkpath(profileFolder);
        profileGuard = std::make_unique<ProfileWindowGuard>(profileFolder);
        // Pages given on the command line open in the running window.
        profileGuard->setPagesToOpen(commandLine.openAddresses);
        const ProfileWindowGuard::Outcome outcome = profileGuard->claimOrAsk(ProfileAnswerMs);
        if (outcome == ProfileWindowGuard::OtherWindowAsked) {
            printLine(stderr, QStringLiteral("Melodrop 已经在使用这个配置目录（%1）：已把它的窗口带到前面。")
                                  .arg(QDir::toNativeSeparators(profileFolder)));
            return 0;
        }
        if (outcome == ProfileWindowGuard::Failed)
            profileGuard.reset();
    }

    int exitCode = 0;
    {
        // Outlives the browser runtime: a signal during the teardown is taken
        // in; once everything is written, it ends the process at once.
        std::unique_ptr<QuitSignals> quitSignals;
        QCefContext context;
        context.setSubprocessPath(appFilePath(QLatin1String(AppConst::SubprocessExecutable)));
        // The settings are read before the runtime starts: one of them
        // decides a switch. A sub-process reads and writes no settings.
        std::unique_ptr<Cfg> cfg;
        if (!startedAsSubprocess(argc, argv)) {
            cfg = std::make_unique<Cfg>();
            cfg->load();
            // A site host for this run only (the demo's local site): the
            // settings file keeps the user's own.
            cfg->setRunSiteHost(qEnvironmentVariable("MELODROP_SITE_HOST"));
            // The command line's choices hold for its run only: the
            // settings file is not written back in that mode.
            if (!commandLine.saveFolder.isEmpty())
                cfg->main.SavePath = commandLine.saveFolder;
            if (commandLine.maxTask > 0)
                cfg->main.MaxTask = commandLine.maxTask;
            // An address the run cannot serve is refused before a browser starts.
            QString error;
            if (batch && !BatchDownload::checkAddresses(commandLine.addresses, &error)) {
                printLine(stderr, error);
                return 2;
            }
            if (cfg->main.DisableWebSecurity > 0)
                context.addSwitch("--disable-web-security");
            // A run without a window has no page for anyone to hear: the
            // engine opens no sound output at all.
            if (batch)
                context.addSwitch("--disable-audio-output");
            // Its standard error is for this program's warnings and errors
            // (and, verbose, its info lines): the engine keeps its own
            // logging, and its pages' console, to itself.
            if (batch && !commandLine.verbose) {
                context.addSwitch("--disable-logging");
                context.addSwitch("log-level", "3");
                QLoggingCategory::setFilterRules(QStringLiteral("js=false\nqt.webengine*=false"));
            }
        }
        // A browser profile folder serves one process at a time, and the
        // window's may be in use: a --download run keeps its profile in
        // memory (cookies last for the run), which ends with it.
        const QString cachePath = batch ? QString() : appFilePath(QLatin1String(AppConst::CacheFolder));
        if (!cachePath.isEmpty())
            QDir().mkpath(cachePath);
        context.setCachePath(cachePath);

        const int started = context.initialise();
        if (started > 0)
            return 1; // a sub-process that has done its work
        if ((started < 0 || !cfg) && batch) {
            printLine(stderr, QStringLiteral("浏览器组件无法启动。"));
            return 2;
        }
        if (started < 0 || !cfg) {
            QMessageBox::critical(nullptr, QLatin1String(AppConst::ApplicationName),
                                  QStringLiteral("浏览器组件无法启动，程序无法运行。"));
            return 2;
        }
        // From here on SIGTERM, SIGINT and SIGHUP end the program as "退出"
        // does (below), not on the spot.
        quitSignals = std::make_unique<QuitSignals>();

        installLogHandler();
        setLogEchoesInfo(!batch || commandLine.verbose);
        qInfo().noquote() << "settings:" << Cfg::filePath()
                          << "browser cache:" << (cachePath.isEmpty() ? QStringLiteral("(memory)") : cachePath)
                          << "save folder:" << cfg->main.effectiveSavePath();
        if (batch) {
            exitCode = 2;
            {
                BatchDownload download(stdout, isatty(fileno(stdout)) == 1);
                download.setQuiet(commandLine.quiet);
                QObject::connect(quitSignals.get(), &QuitSignals::quitRequested, &download, &BatchDownload::interrupt);
                // The loop ends once the task that told the end has returned.
                QObject::connect(&download, &BatchDownload::finished, &application, &QCoreApplication::exit,
                                 Qt::QueuedConnection);
                QString error;
                if (download.start(commandLine.addresses, &error))
                    exitCode = application.exec();
                else
                    printLine(stderr, error);
            }
            removeLogHandler();
            return exitCode;
        }
        initUiResources();
        // Pages given on the command line open instead of the start page, as
        // a browser does.
        const QStringList pages = commandLine.openAddresses;
        if (!pages.isEmpty())
            qInfo().noquote() << "opening page" << pages.first();
        std::unique_ptr<MainWnd> window(
            createMainWindow(pages.isEmpty() ? siteHttpUrl(QLatin1String(AppConst::StartPagePath)) : pages.first()));
        window->openPages(pages.mid(1));
        // Asked to end from outside, the program closes its main window as
        // "退出" does. At the end of the desktop session that happens within
        // the session manager's request, before Qt closes the windows one by
        // one (the task list window on its own would only hide and so refuse
        // the logout).
        OrderlyQuit quit(window.get());
        // From the first request to end, the process ends within the
        // deadline whatever waits; with exit code 1 until the settings and
        // the task cache are written.
        auto quitting = [&] {
            deadline.arm(QuitDeadlineMs, 1, QStringLiteral("quitting"));
            if (profileGuard)
                profileGuard->setQuitting();
        };
        QObject::connect(quitSignals.get(), &QuitSignals::quitRequested, &quit, quitting);
        QObject::connect(quitSignals.get(), &QuitSignals::quitRequested, &quit, &OrderlyQuit::request);
#ifndef QT_NO_SESSIONMANAGER
        QObject::connect(&application, &QGuiApplication::commitDataRequest, &quit, &OrderlyQuit::request);
#endif
        // A second signal while quitting: what can be written is written
        // (the tasks stop, their cache and the settings), and the process
        // ends now, from whatever it was waiting in.
        QObject::connect(quitSignals.get(), &QuitSignals::quitForced, &quit, [&] {
            if (TaskDlg *tasks = TaskDlg::instance())
                tasks->closeForQuit();
            cfg->save();
            qInfo() << "quitting: ended at once";
            std::fflush(stderr);
            DownView::removeAbandonedFiles();
            std::_Exit(0);
        });
        // The main window's close ends the program, whichever other
        // top-level window is still shown then (Qt would only end the event
        // loop with the last one).
        QObject::connect(window.get(), &MainWnd::closed, &application, [&] {
            quitting();
            QCoreApplication::quit();
        }, Qt::QueuedConnection);
        if (profileGuard) {
            QObject::connect(profileGuard.get(), &ProfileWindowGuard::pagesRequested, window.get(),
                             &MainWnd::openPages);
            QObject::connect(profileGuard.get(), &ProfileWindowGuard::frontRequested, window.get(),
                             &MainWnd::bringToFront);
        }
        exitCode = application.exec();

        quitting();
        // However the loop ended, the window has closed: its tasks are
        // stopped and their cache written.
        if (TaskDlg::instance())
            window->close();
        removeLogHandler();
        cfg->save();
        cfg.reset();
        // Everything is written: what is left (the runtime's end) may be cut
        // short without loss, by the deadline or by another signal.
        deadline.setExitCode(exitCode);
        quitSignals->endAtOnceOnSignal(exitCode);
        window.reset();
    }
    // The browser runtime has ended: nothing writes the partial files of
    // stopped downloads any more.
    DownView::removeAbandonedFiles();
    return exitCode;
}
