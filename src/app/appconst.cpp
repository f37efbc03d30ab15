/*
 * Turns a path named relative to the executable's folder into a full path. appFilePath() finds
 * that folder and whether it can be written; appFilePathIn() does the mapping from those two
 * facts.
 */
#include "appconst.h"

#include "utils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

const char AppConst::Version[] = MELODROP_VERSION;
const char AppConst::ReleaseDate[] = MELODROP_RELEASE_DATE;

QString appFilePathIn(const QString &relative, const QString &executableFolder, bool folderWritable)
{
    if (folderWritable)
        return joinPath(executableFolder, relative);
    // Installed where the user cannot write: what the program writes goes to
    // the user's own folders; what it only reads stays beside the executable.
    const QString first = relative.section(QLatin1Char('/'), 0, 0);
    // "profile/Melodrop.cfg" splits into first "profile" and rest "Melodrop.cfg"; "cache" alone
    // leaves rest empty and so means the base folder itself.
    const QString rest = relative.section(QLatin1Char('/'), 1);
    QString base;
    if (first == QLatin1String(AppConst::ProfileFolder))
        base = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    else if (first == QLatin1String(AppConst::CacheFolder))
        base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    else if (first == QLatin1String(AppConst::DataFolder))
        base = joinPath(QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
                        QLatin1String(AppConst::ApplicationName));
    // Reached for any other first folder, which leaves base unset.
    if (base.isEmpty())
        return joinPath(executableFolder, relative);
    return rest.isEmpty() ? base : joinPath(base, rest);
}

QString appFilePath(const QString &relative)
{
    // Qt knows this folder only once the QCoreApplication object exists.
    const QString folder = QCoreApplication::applicationDirPath();
    return appFilePathIn(relative, folder, QFileInfo(folder).isWritable());
}
