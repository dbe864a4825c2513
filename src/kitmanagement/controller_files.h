#pragma once

// Checks of the two files a controller runs, app.sab and kits.scode, made
// before they are sent: a controller that refuses one of them falls back
// to an older application or keeps running without the new kits, so a
// damaged file is refused here, with the reason in words.

#include <QByteArray>
#include <QList>
#include <QString>

class ISedonaData;

namespace ControllerFiles {

struct ImageKit
{
    QString name;
    quint32 checksum = 0;
    bool operator==(const ImageKit& other) const { return name == other.name && checksum == other.checksum; }
};

// The reason why a controller would refuse the code image, empty when its
// header is sound. kits receives the image's kits when their table could be
// read (images with 2-byte block indexes), else stays empty.
QString checkScode(const QByteArray& image, QList<ImageKit>* kits = nullptr);

// The reason why a controller would refuse the application, empty when it
// would load it. imageKits, when not empty, are the kits of the image the
// application is to run on, imageName that image in words; with data, the components are read against
// the kit manifests of its data folder (skipped for kits it lacks).
QString checkSab(const QByteArray& app, const QList<ImageKit>& imageKits, const QString& imageName,
                 ISedonaData* data);

// The kits an application names, in its order; empty when the header is
// not readable.
QList<ImageKit> sabKits(const QByteArray& app);

} // namespace ControllerFiles
