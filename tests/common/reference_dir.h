#pragma once

// Where the tests and benchmarks find the reference Sedona data set (Qt Core
// only, so that every test can use it).

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace SedonaReference {

// The folder of one fixture set below the shared fixtures folder (for
// example "sedona-reference"), or an empty text when it is not found. The
// fixtures are not part of the project: a clone alone lacks them, and the
// tests that read them skip. When the environment names the fixtures folder
// (as CTest does), only that folder counts.
inline QString fixtureDir(const QString& name)
{
    QStringList candidates;
    const QByteArray env = qgetenv("ZEL_FIXTURES_DIR");
    if (!env.isEmpty()) {
        const QString dir = QDir(QString::fromLocal8Bit(env)).filePath(name);
        return QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
    }
#ifdef ZEL_FIXTURES_DIR
    candidates << QStringLiteral(ZEL_FIXTURES_DIR);
#endif
    const auto addAncestors = [&candidates](QDir dir, int levels) {
        for (int i = 0; i < levels && dir.cdUp(); ++i)
            candidates << dir.filePath(QStringLiteral("shared/fixtures"));
    };
#ifdef ZEL_SOURCE_DIR
    // A worktree may sit one level deeper than the shared folder.
    addAncestors(QDir(QStringLiteral(ZEL_SOURCE_DIR)), 4);
#endif
    // A benchmark knows only its own place in the build folder.
    if (QCoreApplication::instance())
        addAncestors(QDir(QCoreApplication::applicationDirPath()), 6);
    for (const QString& c : qAsConst(candidates)) {
        const QString dir = QDir(c).filePath(name);
        if (QFileInfo(dir).isDir())
            return QDir(dir).absolutePath();
    }
    return QString();
}

// The reference Sedona data set: manifests, platforms, an application and
// what the real compiler printed.
inline QString referenceDir()
{
    return fixtureDir(QStringLiteral("sedona-reference"));
}

} // namespace SedonaReference
