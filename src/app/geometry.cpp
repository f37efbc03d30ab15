/*
 * Stores window geometry per class name and computes where a window goes without one.
 * saveWindowGeometry() and restoreWindowGeometry() meet through the same QSettings store and key.
 * restoreOrCentre() tries the restore first and falls back on centredIn().
 */
#include "geometry.h"

#include "appconst.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

QString geometryKeyOf(const QWidget *widget)
{
    // metaObject() is virtual: inside a constructor it names the class being constructed, not a
    // class derived from it.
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

QRect centredIn(const QRect &available, const QSize &size)
{
    // Each side is cut to the area, and a negative one becomes 0: 2000x600 in 1920x1040 at (0,0)
    // gives 1920x600 at (0,220).
    const QSize fitted = size.boundedTo(available.size()).expandedTo(QSize(0, 0));
    QRect rect(QPoint(0, 0), fitted);
    rect.moveCenter(available.center());
    return rect;
}

QRect centredShareOf(const QRect &available, double share)
{
    const double bounded = qBound(0.0, share, 1.0);
    return centredIn(available, QSize(qRound(available.width() * bounded), qRound(available.height() * bounded)));
}

void restoreOrCentre(QWidget *widget, const QSize &size)
{
    if (!widget || restoreWindowGeometry(widget))
        return;
    const QScreen *screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        widget->resize(size);
        return;
    }
    widget->setGeometry(centredIn(screen->availableGeometry(), size));
}
