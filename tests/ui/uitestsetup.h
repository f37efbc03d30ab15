#pragma once
// Common set-up of the window tests: the per-user settings store (window
// geometry) goes to the given temporary folder instead of the user's, and
// the program's pictures and font substitutes are registered.

#include "uiresources.h"

#include <QSettings>
#include <QTemporaryDir>

inline bool prepareUiTest(const QTemporaryDir &store)
{
    if (!store.isValid())
        return false;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, store.path());
    initUiResources();
    return true;
}
