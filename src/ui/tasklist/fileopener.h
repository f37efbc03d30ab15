#pragma once
// Hands a saved file to the desktop: opens it with the default program for
// its type, or shows it in its folder. Tests put a recorder in place of the
// desktop.

#include <QString>

#include <functional>

class FileOpener
{
public:
    enum Kind { OpenFile, ShowInFolder };
    // True when the desktop took the request.
    using Handler = std::function<bool(Kind kind, const QString &path)>;

    static bool open(Kind kind, const QString &path);
    // Where requests go from now on; an empty handler restores the desktop.
    static void setHandler(const Handler &handler);
};
