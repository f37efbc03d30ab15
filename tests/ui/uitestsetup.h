#pragma once
// Common set-up of the window tests: the per-user settings store (window
// geometry) goes to the given temporary folder instead of the user's, and
// the program's pictures and font substitutes are registered.

#include "uiresources.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

inline bool prepareUiTest(const QTemporaryDir &store)
{
    if (!store.isValid())
        return false;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, store.path());
    // Copies of the program that a test starts keep out of the user's store
    // too.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(store.path()));
    initUiResources();
    return true;
}

// A dialog window whose frame offers a close button only.
inline bool isCloseOnlyDialog(const QWidget &window)
{
    const Qt::WindowFlags flags = window.windowFlags();
    return window.windowType() == Qt::Dialog && (flags & Qt::WindowCloseButtonHint)
        && !(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}
