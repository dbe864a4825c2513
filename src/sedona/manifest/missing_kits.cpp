/*
 * Checks by file presence alone whether a data folder can supply given kits, and words the result
 * for the user. lackedIn filters a kit list through hasKit; describe takes such a filtered list
 * and runs hasKit again on the other known folders. Nothing is cached, so each call reflects the
 * disk at that moment.
 */
#include "missing_kits.h"

#include "kit_names.h"
#include "kit_part.h"

#include "app_paths.h"
#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace MissingKits {

namespace {

// The folders a lacked kit may be found in, each once, the given one left out.
QStringList otherFolders(const QString& dataFolder)
{
    // Stored folders come first and the program's own last; this order carries through to the
    // folder names in the text from describe.
    QStringList candidates;
    for (const auto& folder : sedonaDataFolders())
        candidates << folder.second;
    candidates << appSedonaDir().absolutePath();
    QStringList result;
    // Absolute, cleaned paths are compared, so /opt/a/../b and /opt/b count as one folder.
    // Symbolic links are not resolved.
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
    // An invalid name or checksum counts as lacking and is kept out of the paths built below.
    if (!KitNames::isValidKitName(name) || !KitNames::isValidChecksumText(checksumText))
        return false;
    const QDir folder(dataFolder);
    // The manifest alone is enough; the kits folder is searched only without it.
    if (QFileInfo(folder.filePath(QStringLiteral("manifests/%1/%1-%2.xml").arg(name, checksumText))).isFile())
        return true;
    return !KitNames::kitFiles(QDir(folder.filePath(QStringLiteral("kits/") + name)), name, checksumText, nullptr)
                .isEmpty();
}

QList<KitPart> lackedIn(const QString& dataFolder, const QList<KitPart>& kits)
{
    QList<KitPart> lacked;
    for (const KitPart& kit : kits) {
        // Duplicates in the input stay duplicates in the result.
        if (!hasKit(dataFolder, kit.name(), kit.checksumText()))
            lacked.append(kit);
    }
    return lacked;
}

QString describe(const QString& dataFolder, const QList<KitPart>& lacked)
{
    const QStringList others = otherFolders(dataFolder);
    // Kits found in the same folders share a line, in the order of the list.
    QList<QPair<QStringList, QStringList>> groups;
    for (const KitPart& kit : lacked) {
        const QString checksum = kit.checksumText();
        // Filled in the order of others, so two kits found in the same folders get equal lists and
        // the comparison below can be a plain ==.
        QStringList having;
        for (const QString& other : others) {
            if (hasKit(other, kit.name(), checksum))
                having << QDir::toNativeSeparators(other);
        }
        // With sys in A and B, sox in A, and acme in A and B, the groups become [A, B] with sys
        // and acme, then [A] with sox.
        auto group = std::find_if(groups.begin(), groups.end(), [&having](const auto& g) { return g.first == having; });
        if (group == groups.end())
            group = groups.insert(groups.end(), qMakePair(having, QStringList()));
        group->second << QStringLiteral("%1-%2").arg(kit.name(), checksum);
    }
    QStringList lines;
    for (const auto& group : qAsConst(groups)) {
        // An empty folder list is a group of its own, collecting the kits that none of the folders
        // has.
        const QString where = group.first.isEmpty()
                                  ? QCoreApplication::translate("MissingKits", "in no listed data folder")
                                  : QCoreApplication::translate("MissingKits", "in %1").arg(group.first.join(QStringLiteral(", ")));
        lines << QStringLiteral("%1: %2").arg(group.second.join(QStringLiteral(", ")), where);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace MissingKits
