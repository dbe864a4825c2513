#pragma once

// Checks of the two files a controller runs, app.sab and kits.scode, made
// before they are sent: a controller that refuses one of them falls back
// to an older application or keeps running without the new kits, so a
// damaged file is refused here, with the reason in words.

#include <QByteArray>
#include <QList>
#include <QMap>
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
// the kit manifests of its data folder (skipped for kits it lacks);
// components then receives the name of each component by id.
QString checkSab(const QByteArray& app, const QList<ImageKit>& imageKits, const QString& imageName,
                 ISedonaData* data, QMap<quint16, QString>* components = nullptr);

// The kits an application names, in its order; empty when the header is
// not readable.
QList<ImageKit> sabKits(const QByteArray& app);

// A device that cannot load the application it was sent runs another one
// after its restart (the real VM falls back to its former app.sab). A flow
// that sent app.sab and restarts the application notes the components sent
// for the device (its host and port); the device's workspace takes the
// note once it answers again and compares what the device runs.
void expectAfterRestart(const QString& device, const QByteArray& app, ISedonaData* data);
bool isExpectedAfterRestart(const QString& device);
QMap<quint16, QString> takeExpectedAfterRestart(const QString& device);
// How the device's loaded components differ from those sent, in words;
// empty when they are the same.
QString runningApplicationDiffers(const QMap<quint16, QString>& sent, ISedonaData* data);

} // namespace ControllerFiles
