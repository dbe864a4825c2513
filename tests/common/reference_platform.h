#pragma once

// The platform id of the reference data set, read from its platform manifest,
// so that tests name no platform of their own making; and the check that
// skips a test when the reference data set is absent.

#include "reference_dir.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QtTest>

// Skips the running test function, saying why, when the reference data set
// is not there (a clone of the project alone does not have it).
#define ZEL_REQUIRE_REFERENCE()                                                                                 \
    do {                                                                                                        \
        if (SedonaReference::referenceDir().isEmpty())                                                          \
            QSKIP("the reference data set (fixtures/sedona-reference) is absent; set ZEL_FIXTURES_DIR to the "  \
                  "fixtures folder to run this test");                                                          \
    } while (false)

inline QString referencePlatformId()
{
    const QString reference = SedonaReference::referenceDir();
    if (reference.isEmpty())
        return QString();
    QDirIterator it(QDir(reference).filePath(QStringLiteral("platforms")),
                    {QStringLiteral("platformManifest.xml")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    if (!it.hasNext())
        return QString();
    QFile file(it.next());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QRegularExpression re(QStringLiteral("platformId\\s*=\\s*\"([^\"]+)\""));
    return re.match(QString::fromUtf8(file.readAll())).captured(1);
}
