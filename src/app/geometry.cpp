#include "geometry.h"

#include "appconst.h"

#include <QByteArray>
#include <QSettings>
#include <QWidget>

QString geometryKeyOf(const QWidget *widget)
{
    return QLatin1String(widget->metaObject()->className()) + QLatin1String("/Geometry");
}

bool restoreWindowGeometry(QWidget *widget)
{
    if (!widget)
        return false;
    QSettings store{QLatin1String(AppConst::OrganizationName), QLatin1String(AppConst::ApplicationName)};
    const QByteArray geometry = store.value(geometryKeyOf(widget)).toByteArray();
    if (geometry.isEmpty())
        return false;
    return widget->restoreGeometry(geometry);
}

void saveWindowGeometry(const QWidget *widget)
{
    if (!widget)
        return;
    QSettings store{QLatin1String(AppConst::OrganizationName), QLatin1String(AppConst::ApplicationName)};
    store.setValue(geometryKeyOf(widget), widget->saveGeometry());
}
