#pragma once

// The binding paths a pasted fragment needs when its base binding path is
// moved onto a chosen component.

#include "i_comp_path_generator.h"

#include <QString>
#include <QStringList>

class RequiredCompPathGenerator : public ICompPathGenerator
{
public:
    RequiredCompPathGenerator(const QString& basePath, const QStringList& paths)
        : basePath(basePath)
        , paths(paths)
    {
    }

    // Each path with every occurrence of the base path replaced by the
    // chosen component's relative path; empty for no component.
    QStringList generate(IComponent* chosen) override;

    QString basePath;
    QStringList paths;
};

// The longest leading run of path elements that the binding paths share,
// slot names cut off ("/a/b/c.x" and "/a/b/d.y" give "/a/b"); "/" for no
// paths.
QString commonBasePath(const QStringList& paths);
