// The runtime's sub-process executable: started by the browser process with
// a "--type=..." switch, it runs the role's work (the renderer side of the
// script bridge for "renderer") and ends.

#include "qcefcontext.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bool subprocess = false;
    for (const QString &argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QLatin1String("--type=")))
            subprocess = true;
    }
    if (!subprocess) {
        std::fputs("render: started without a --type switch; this program only serves the browser runtime\n",
                   stderr);
        return 2;
    }
    QCefContext context;
    return context.initialise() > 0 ? 0 : 1;
}
