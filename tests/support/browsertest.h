#pragma once
// Runs a test object with a real browser runtime and the program's settings,
// as the task views need them: the runtime context is prepared before the
// application exists and shut down after the test; the fixture site's
// self-signed certificate is accepted.

#include "browserruntime.h"
#include "cfg.h"
#include "qcefbrowserapp.h"
#include "testshare.h"

#include <QtTest>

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
    return runWithBrowser(argc, argv, [argc, argv] {
        Cfg cfg;
        Test test;
        return testshare::exec(&test, argc, argv);
    });
}
