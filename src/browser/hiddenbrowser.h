#pragma once
// Helpers for browser widgets that work unseen.

class QWidget;

// Off screen at (-10240, -10240), 2048 x 2048, and hidden.
void parkOffscreen(QWidget *widget);

// Titles the widget and makes it a disabled, non-updating, hidden widget
// that is never activated when shown.
void setUpHiddenWidget(QWidget *widget, const char *title);
