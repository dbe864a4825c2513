#pragma once

// The platform id of the reference data set, read from its platform manifest,
// so that tests name no platform of their own making.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>

inline QString referencePlatformId()
{
    QDirIterator it(QStringLiteral(ZEL_FIXTURES_DIR "/sedona-reference/platforms"),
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
