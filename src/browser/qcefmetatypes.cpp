/*
 * Names the two header map types for Qt, so that queued connections can copy them.
 */
#include "qcefmetatypes.h"

void registerCefMetaTypes()
{
    qRegisterMetaType<QStrMultiMap>("QStrMultiMap");
    qRegisterMetaType<QStrMultiMap>("QStrMultiMap&");
    qRegisterMetaType<QStrMap>("QStrMap");
    qRegisterMetaType<QStrMap>("QStrMap&");
}
