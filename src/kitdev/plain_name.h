#pragma once

#include <QString>

// Theme and key-map names come from the settings store and become file names:
// only one plain path component is accepted, so that no name reaches outside
// its folder.
inline bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}
