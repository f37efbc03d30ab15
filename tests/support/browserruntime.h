#pragma once
// The start of a program that uses the browser runtime, for tests and
// benchmarks: the application is prepared for the browser before it exists,
// the runtime starts with a temporary cache and accepts the fixture site's
// self-signed certificate, and it shuts down after body returns.

#include "qcefcontext.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

// body's result, or 1 when the runtime did not start.
inline int runWithBrowser(int argc, char **argv, const std::function<int()> &body)
{
    QCefContext::prepareApplication();
    QApplication application(argc, argv);
    QTemporaryDir cache;
    QCefContext context;
    context.setSubprocessPath(QStringLiteral(RENDER_EXECUTABLE));
    context.setCachePath(cache.path());
    context.addSwitch("--ignore-certificate-errors");
    if (context.initialise() != 0) {
        std::fprintf(stderr, "the browser runtime did not start\n");
        return 1;
    }
    return body();
}
