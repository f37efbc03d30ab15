#pragma once
// Runs a test object with a real browser runtime and the program's settings,
// as the task views need them: the runtime context is prepared before the
// application exists and shut down after the test; the fixture site's
// self-signed certificate is accepted.

#include "cfg.h"
#include "qcefbrowserapp.h"
#include "qcefcontext.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <functional>

inline bool waitFor(const std::function<bool()> &done, int ms = 120000)
{
    return QTest::qWaitFor(done, ms);
}

// Every browser of the test has gone.
inline bool liveBrowsersGone()
{
    return waitFor([] { return QCefBrowserApp::instance()->liveObjectCount() == 0; }, 30000);
}

// Runs body with a real browser runtime and the program's settings; its
// result, or 1 when the runtime did not start.
inline int runWithBrowser(int argc, char **argv, const std::function<int()> &body)
{
    QCefContext::prepareApplication();
    QApplication application(argc, argv);
    QTemporaryDir cache;
    int result = 1;
    {
        QCefContext context;
        context.setSubprocessPath(QStringLiteral(RENDER_EXECUTABLE));
        context.setCachePath(cache.path());
        context.addSwitch("--ignore-certificate-errors");
        if (context.initialise() != 0) {
            std::fprintf(stderr, "the browser runtime did not start\n");
            return 1;
        }
        Cfg cfg;
        result = body();
    }
    return result;
}

template <typename Test>
int runBrowserTest(int argc, char **argv)
{
    return runWithBrowser(argc, argv, [argc, argv] {
        Test test;
        return QTest::qExec(&test, argc, argv);
    });
}
