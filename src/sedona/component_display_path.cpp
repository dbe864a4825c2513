/*
 * Builds a component's display path, prefixing a marker when a non-app component has no parent
 * object at hand.
 */
#include "icomponent.h"
#include "utils.h"

QString componentDisplayPath(const IComponent* component)
{
    if (!component)
        return QString();
    const QString path = component->fullPath();
    if (!component->isApp() && !component->parentComponent())
        return QStringLiteral("[PARENT_NOT_LOADED]%1").arg(path);
    return path;
}
