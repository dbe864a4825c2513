#pragma once

#include "kit_part.h"

#include <QList>
#include <QString>

// Which kits a Sedona data folder lacks, and where they are instead: what a
// user is told before switching a device to another folder and when a
// schema cannot be built from a folder.
namespace MissingKits {

// Whether the folder holds the kit's manifest ("manifests/<kit>/<kit>-<checksum>.xml")
// or a kit file it can be taken from ("kits/<kit>/<kit>-<checksum>-<version>.kit").
bool hasKit(const QString& dataFolder, const QString& name, const QString& checksumText);

// The kits of the list that the folder lacks, in list order.
QList<KitPart> lackedIn(const QString& dataFolder, const QList<KitPart>& kits);

// The lacked kits, by name and checksum, grouped by the other data folders
// (the stored list and the program's own) that have them, a line a group:
//   sys-9e2f289b, sox-fb0ff88b: in /opt/zel/sedona
//   acme-0000abcd: in no listed data folder
QString describe(const QString& dataFolder, const QList<KitPart>& lacked);

} // namespace MissingKits
