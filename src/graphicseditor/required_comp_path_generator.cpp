/*
 * Moves the binding paths of a fragment from their common base path onto the component the user
 * chose, and finds that base path by comparing the paths element by element.
 */
#include "required_comp_path_generator.h"

#include "gx_doc.h"
#include "icomponent.h"

QStringList RequiredCompPathGenerator::generate(IComponent* chosen)
{
    if (!chosen)
        return {};
    const QString target = chosen->relativePath();
    QStringList list;
    list.reserve(paths.size());
    // Whole path elements only: "/A" must not rewrite "/AB/x".
    for (const QString& path : paths)
        list.append(GxDoc::replaceBasePath(path, basePath, target));
    return list;
}

// Comparing neighbours is enough, because the shortest prefix shared by two neighbours is shared
// by all. "/a/b/c.x", "/a/b/d.y", "/a/e.z" take result from "/a/b/c" to "/a/b" to "/a".
QString commonBasePath(const QStringList& paths)
{
    QString result = QStringLiteral("/");
    QStringList previous;
    bool first = true;
    for (const QString& path : paths) {
        const int dot = path.indexOf(QLatin1Char('.'));
        const QString cut = dot >= 0 ? path.left(dot) : path;
        const QStringList parts = cut.split(QLatin1Char('/'));
        if (first) {
            result = cut;
            first = false;
        } else {
            QStringList common;
            for (int i = 0; i < parts.size() && i < previous.size() && parts.at(i) == previous.at(i); ++i)
                common.append(parts.at(i));
            const QString joined = common.join(QLatin1Char('/'));
            if (joined.size() < result.size())
                result = joined;
        }
        previous = parts;
    }
    return result;
}
