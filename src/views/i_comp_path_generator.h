#pragma once

// Gives the further component or slot paths ("path" or "path.slot", below
// the application) that must resolve for a component chosen in the
// component path dialog.

#include <QStringList>

class IComponent;

class ICompPathGenerator
{
public:
    virtual ~ICompPathGenerator() = default;
    virtual QStringList generate(IComponent* chosen) = 0;
};
