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

template <typename Test>
int runBrowserTest(int argc, char **argv)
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
        Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}
