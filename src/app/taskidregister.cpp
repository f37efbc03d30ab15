/*
 * Keeps one process-wide set of lower-cased ids; registering an id twice stores one entry, so a
 * single unregister forgets it.
 */
#include "taskidregister.h"

#include <QSet>

namespace {

QSet<QString> &registeredIds()
{
    static QSet<QString> ids;
    return ids;
}

} // namespace

void registerTaskId(const QString &id)
{
    registeredIds().insert(id.toLower());
}

void unregisterTaskId(const QString &id)
{
    registeredIds().remove(id.toLower());
}

bool isTaskIdRegistered(const QString &id)
{
    return registeredIds().contains(id.toLower());
}
