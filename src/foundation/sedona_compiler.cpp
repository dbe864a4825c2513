#include "sedona_compiler.h"

#include <QDir>

QString sedonaCompilerName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("sedonac.exe");
#else
    return QStringLiteral("sedonac");
#endif
}

QString sedonaCompilerPath(const QString& dataDir)
{
    return QDir(dataDir).absoluteFilePath(QStringLiteral("bin/") + sedonaCompilerName());
}
