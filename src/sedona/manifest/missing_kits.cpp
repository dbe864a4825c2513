#include "missing_kits.h"

#include "kit_names.h"
#include "kit_part.h"

#include "app_paths.h"
#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace MissingKits {

namespace {

QString manifestFile(const QString& name, const QString& checksumText)
{
    return QStringLiteral("manifests/%1/%1-%2.xml").arg(name, checksumText);
}

// The folders a lacked kit may be found in, each once, the given one left out.
QStringList otherFolders(const QString& dataFolder)
{
    QStringList candidates;
    for (const auto& folder : sedonaDataFolders())
        candidates << folder.second;
    candidates << appSedonaDir().absolutePath();
    QStringList result;
    const QString own = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    for (const QString& candidate : qAsConst(candidates)) {
        const QString clean = QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
        if (clean != own && !result.contains(clean))
            result << clean;
    }
    return result;
}

} // namespace

bool hasKit(const QString& dataFolder, const QString& name, const QString& checksumText)
{
    if (!KitNames::isValidKitName(name) || !KitNames::isValidChecksumText(checksumText))
        return false;
    const QDir folder(dataFolder);
    if (QFileInfo(folder.filePath(manifestFile(name, checksumText))).isFile())
        return true;
    return !KitNames::kitFiles(QDir(folder.filePath(QStringLiteral("kits/") + name)), name, checksumText, nullptr)
                .isEmpty();
}

QList<KitPart> lackedIn(const QString& dataFolder, const QList<KitPart>& kits)
{
    QList<KitPart> lacked;
    for (const KitPart& kit : kits) {
        if (!hasKit(dataFolder, kit.name(), kit.checksumText()))
            lacked.append(kit);
    }
    return lacked;
}

QString describe(const QString& dataFolder, const QList<KitPart>& lacked)
{
    const QStringList others = otherFolders(dataFolder);
    QStringList lines;
    for (const KitPart& kit : lacked) {
        const QString checksum = kit.checksumText();
        QStringList having;
        for (const QString& other : others) {
            if (hasKit(other, kit.name(), checksum))
                having << QDir::toNativeSeparators(other);
        }
        const QString where = having.isEmpty()
                                  ? QCoreApplication::translate("MissingKits", "in no listed data folder")
                                  : QCoreApplication::translate("MissingKits", "in %1").arg(having.join(QStringLiteral(", ")));
        lines << QStringLiteral("%1-%2 (%3): %4").arg(kit.name(), checksum, manifestFile(kit.name(), checksum), where);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace MissingKits
