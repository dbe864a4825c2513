#pragma once

// Further component paths that must exist for a component chosen in the
// component path dialog: the dialog accepts a choice only when each path
// the generator makes for it resolves on the device.

#include <QStringList>

class IComponent;

class ICompPathGenerator
{
public:
    virtual ~ICompPathGenerator() = default;
    virtual QStringList requiredCompPaths(IComponent* chosen) = 0;
};
