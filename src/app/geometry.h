#pragma once
// Window positions and sizes in the per-user settings store
// (organisation "Corvanta", application "Melodrop"), under the key
// "<class name>/Geometry", e.g. "MainWnd/Geometry". A window restores its
// geometry in its constructor and saves it in its close event.

#include <QString>

class QWidget;

// "<class name>/Geometry" for the widget's most derived class.
QString geometryKeyOf(const QWidget *widget);
// Restores the stored geometry; returns false (and changes nothing) when
// none is stored or it cannot be applied.
bool restoreWindowGeometry(QWidget *widget);
void saveWindowGeometry(const QWidget *widget);
