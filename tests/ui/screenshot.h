#pragma once
// Saves a picture of a widget as "<name>.png" in the build folder's
// "screenshots" folder, for review by eye. Returns whether it was written.

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

#ifndef MELODROP_SCREENSHOT_DIR
#error "MELODROP_SCREENSHOT_DIR names the folder the pictures go to"
#endif

inline bool saveScreenshot(QWidget *widget, const QString &name)
{
    const QDir folder(QStringLiteral(MELODROP_SCREENSHOT_DIR));
    if (!folder.mkpath(QStringLiteral(".")))
        return false;
    const QPixmap picture = widget->grab();
    return !picture.isNull() && picture.save(folder.filePath(name + QLatin1String(".png")), "PNG");
}
