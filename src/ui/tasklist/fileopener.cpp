#include "fileopener.h"

#include "utils.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

FileOpener::Handler &handler()
{
    static FileOpener::Handler instance;
    return instance;
}

} // namespace

bool FileOpener::open(Kind kind, const QString &path)
{
    if (handler())
        return handler()(kind, path);
    if (kind == ShowInFolder)
        return showInExplorer(path);
    // A file URL, never a string a shell or the opener could read as
    // anything but a path.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void FileOpener::setHandler(const Handler &newHandler)
{
    handler() = newHandler;
}
