#pragma once

// Checks of the two files a controller runs, app.sab and kits.scode, made
// before they are sent: a controller that refuses one of them falls back
// to an older application or keeps running without the new kits, so a
// damaged file is refused here, with the reason in words.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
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

// What a code image was built for, as its header gives it: a controller
// starts only an image of its own byte order, block size and reference size.
struct ScodeLayout
{
    bool valid = false;
    bool bigEndian = false;
    int blockSize = 0;
    int refSize = 0;
    bool operator==(const ScodeLayout& other) const
    {
        return valid == other.valid && bigEndian == other.bigEndian && blockSize == other.blockSize
            && refSize == other.refSize;
    }
};
// The layout of an image; not valid when its first bytes are no code image
// header.
ScodeLayout scodeLayout(const QByteArray& image);
// The layout in words ("a big-endian kits image with blocks of 4 bytes and
// 4-byte references"); `one` says "one" in place of "kits image".
QString scodeLayoutText(const ScodeLayout& layout, bool one = false);

// What an application file holds, as far as a device's loaded application
// can be compared with it: per component id its name, type, parent and the
// binary form of each config property (by slot id), and its links.
struct SabApplication
{
    struct Component
    {
        QString name;
        QString type; // "kit::Type"
        quint16 parent = 0xffff;
        QMap<int, QByteArray> config;
    };
    QMap<quint16, Component> components;
    // Each link as from component, from slot, to component, to slot.
    QSet<quint64> links;
    // Why a controller would refuse the file, empty when it would load it.
    QString refusal;
    static quint64 linkKey(quint16 fromComp, quint8 fromSlot, quint16 toComp, quint8 toSlot)
    {
        return (quint64(fromComp) << 32) | (quint64(fromSlot) << 24) | (quint64(toComp) << 8) | quint64(toSlot);
    }
};

// The reason why a controller would refuse the application, empty when it
// would load it. imageKits, when not empty, are the kits of the image the
// application is to run on, imageName that image in words; mismatched is set
// when the reason is that the application was not made for that image (the
// two files do not belong together) rather than damage. With data, the
// components, their values and the links are read against the kit manifests
// of its data folder (skipped when it lacks the manifest of a kit); read then
// receives what the file holds.
QString checkSab(const QByteArray& app, const QList<ImageKit>& imageKits, const QString& imageName,
                 ISedonaData* data, SabApplication* read = nullptr, bool* mismatched = nullptr);

// The kits an application names, in its order; empty when the header is
// not readable.
QList<ImageKit> sabKits(const QByteArray& app);

// A device that cannot load the application it was sent runs another one
// after its restart (the real VM falls back to its former app.sab). A flow
// that sent app.sab and restarts the application notes what was sent for
// the device (its host and port); the device's workspace takes the note
// once it answers again and compares what the device runs.
void expectAfterRestart(const QString& device, const QByteArray& app, ISedonaData* data);
bool isExpectedAfterRestart(const QString& device);
SabApplication takeExpectedAfterRestart(const QString& device);
// How the device's loaded application (tree, config and links) differs from
// the one sent, in words; empty when they are the same.
QString runningApplicationDiffers(const SabApplication& sent, ISedonaData* data);

} // namespace ControllerFiles
