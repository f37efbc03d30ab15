#pragma once
// Window positions and sizes in the per-user settings store
// (organisation "Corvanta", application "Melodrop"), under the key
// "<class name>/Geometry", e.g. "MainWnd/Geometry". A window restores its
// geometry in its constructor and saves it in its close event.

#include <QRect>
#include <QString>

class QWidget;

// "<class name>/Geometry" for the widget's most derived class.
QString geometryKeyOf(const QWidget *widget);
// Restores the stored geometry; returns false (and changes nothing) when
// none is stored or it cannot be applied.
bool restoreWindowGeometry(QWidget *widget);
void saveWindowGeometry(const QWidget *widget);

// Where a window goes when none is stored: the size, at most that of the
// available area, centred in it.
QRect centredIn(const QRect &available, const QSize &size);
// The share (0 to 1) of the available area, each side scaled, centred.
QRect centredShareOf(const QRect &available, double share);
// Restores the stored geometry, or else gives the window the size, centred
// on the screen it will appear on.
void restoreOrCentre(QWidget *widget, const QSize &size);
