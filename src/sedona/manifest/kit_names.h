#pragma once

#include <QFileInfoList>
#include <QString>

class KitPart;
class KitVersion;
class QDir;

// Checks on names that arrive from a controller, an application file or a
// file name and become part of a path in a Sedona data folder. Names that
// fail are treated as not found; the caller logs them.
namespace KitNames {

// A kit name is a Sedona identifier: a letter, then letters, digits and "_".
bool isValidKitName(const QString& name);
// Hexadecimal digits only (leading zeros allowed).
bool isValidChecksumText(const QString& text);
// A platform id: parts separated by "-", each made of letters, digits, "_"
// and ".", and none of them "." or "..".
bool isValidPlatformId(const QString& id);

// The checksum as 8 lower-case hexadecimal digits.
QString checksumText(quint32 checksum);

// The order in which controllers and the Sedona compiler number a schema's
// kits: "sys" first, then the others by name in plain text comparison
// (capitals before small letters). Kits of equal names keep their order.
bool isBeforeInSchemaOrder(const QString& a, const QString& b);
void sortInSchemaOrder(QList<KitPart>& kits);

// The kit files of one kit in its folder (not below it): files named
// "<name>-<checksum>-<version>.kit" where the checksum may be written with or
// without its leading zeros and, when a version is given, the file's version
// text reads as an equal version. The name part is compared without regard to
// case, as file-name filters do. Unsorted.
QFileInfoList kitFiles(const QDir& kitFolder, const QString& name, const QString& checksumText,
                       const KitVersion* version);

} // namespace KitNames
