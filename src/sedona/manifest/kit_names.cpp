/*
 * Checks names before they become part of a path, puts kits in schema order and finds the files of
 * a kit in a folder. The file search first applies the name and checksum checks, then lets the
 * directory filter pick candidates by pattern, and last takes each file name apart to drop those
 * that only look alike. The functions keep no state between calls apart from their compiled
 * patterns.
 */
#include "kit_names.h"

#include "kit_part.h"
#include "kit_version.h"

#include <algorithm>

#include <QDir>
#include <QRegularExpression>

namespace KitNames {

bool isValidKitName(const QString& name)
{
    // The pattern must cover the whole name; unanchored, "a/../b" would pass because of its first
    // letter.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z][A-Za-z0-9_]*")));
    return re.match(name).hasMatch();
}

bool isValidChecksumText(const QString& text)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{1,16}")));
    return re.match(text).hasMatch();
}

bool isValidPlatformId(const QString& id)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.]+")));
    // Empty parts are kept so that they fail the check: "a--b", a trailing "-" and an empty id are
    // all refused.
    const QStringList parts = id.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        if (!re.match(part).hasMatch() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool isBeforeInSchemaOrder(const QString& a, const QString& b)
{
    const QString sys = QStringLiteral("sys");
    // Two "sys" names give false both ways, as the sort needs a strict order in which no element
    // comes before itself.
    if (a == sys || b == sys)
        return a == sys && b != sys;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

void sortInSchemaOrder(QList<KitPart>& kits)
{
    std::stable_sort(kits.begin(), kits.end(),
                     [](const KitPart& a, const KitPart& b) { return isBeforeInSchemaOrder(a.name(), b.name()); });
}

QString checksumText(quint32 checksum)
{
    return QStringLiteral("%1").arg(checksum, 8, 16, QLatin1Char('0'));
}

QFileInfoList kitFiles(const QDir& kitFolder, const QString& name, const QString& checksumText,
                       const KitVersion* version)
{
    QFileInfoList result;
    // Checked before the patterns are built: a valid name or checksum holds no wildcard, "-" or
    // path separator that could widen the search.
    if (!isValidKitName(name) || !isValidChecksumText(checksumText))
        return result;
    QStringList patterns;
    patterns << QStringLiteral("%1-%2-*.kit").arg(name, checksumText);
    QString shortChecksum = checksumText;
    // For "001a2b3c" a second pattern with "1a2b3c" is added, so both spellings of the file name
    // are found.
    shortChecksum.remove(QRegularExpression(QStringLiteral("^0+")));
    if (shortChecksum != checksumText)
        patterns << QStringLiteral("%1-%2-*.kit").arg(name, shortChecksum);
    const QFileInfoList entries =
        kitFolder.entryInfoList(patterns, QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // Only the last suffix is cut off, so "sys-1a2b3c4d-1.0.28.kit" keeps its full version
        // "1.0.28". The "*" of the pattern also matches further hyphens; names with more than
        // three pieces are dropped here.
        const QStringList pieces = entry.completeBaseName().split(QLatin1Char('-'), Qt::KeepEmptyParts);
        if (pieces.size() != 3)
            continue;
        if (version && !version->isNull() && KitVersion(pieces[2]).compare(*version) != 0)
            continue;
        result.append(entry);
    }
    return result;
}

} // namespace KitNames
