#include "appconst.h"

#include "utils.h"

#include <QCoreApplication>

QString appFilePath(const QString &relative)
{
    return joinPath(QCoreApplication::applicationDirPath(), relative);
}
