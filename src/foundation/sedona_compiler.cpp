#include "sedona_compiler.h"

QString sedonaCompilerFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("sedonac.exe");
#else
    return QStringLiteral("sedonac");
#endif
}

QString sedonaCompilerPath(const QDir& binDir)
{
    return binDir.absoluteFilePath(sedonaCompilerFileName());
}
