#pragma once
// Helpers for browser widgets that work unseen.

#include <QRect>

class QWidget;

// Where a hidden view is parked: off screen at (-10240, -10240), at the size
// its browser is created with (1024 x 768). Its page is laid out and
// composited at the widget's size, so a larger park would only cost memory
// and time nobody sees.
QRect parkedGeometry();

// Parks the widget (parkedGeometry()) and hides it.
void parkOffscreen(QWidget *widget);

// Titles the widget and makes it a disabled, non-updating, hidden widget
// that is never activated when shown.
void setUpHiddenWidget(QWidget *widget, const char *title);
