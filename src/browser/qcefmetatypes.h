#pragma once
// Header maps travel through queued signals of the browser widgets.

#include "utils.h"

#include <QMetaType>

Q_DECLARE_METATYPE(QStrMultiMap)

// Registers QStrMultiMap and QStrMap (each also under its reference name)
// with Qt's meta-type system; safe to call more than once.
void registerCefMetaTypes();
