#pragma once

#include "kit_version.h"

#include <QDateTime>
#include <QString>

class ISedonaData;

// One kit identified by name, checksum and version, as a controller lists it,
// an application file names it or a kit file in a data folder holds it.
// A value type, copied freely.
class KitPart
{
public:
    KitPart();
    KitPart(const QString& name, quint32 checksum, const QString& version);
    virtual ~KitPart();

    KitPart(const KitPart&) = default;
    KitPart& operator=(const KitPart&) = default;

    const QString& name() const { return m_name; }
    quint32 checksum() const { return m_checksum; }
    const KitVersion& version() const { return m_version; }
    qint64 size() const { return m_size; }
    const QDateTime& time() const { return m_time; }

    void setTime(const QDateTime& time) { m_time = time; }
    void setSize(qint64 size) { m_size = size; }

    // The checksum as 8 lower-case hexadecimal digits.
    QString checksumText() const;
    // "<name>-<checksum text>-<version>".
    QString fullName() const;
    // "<name>-<checksum text>-<version>.kit".
    QString kitFileName() const;

    bool operator==(const KitPart& other) const;
    bool operator!=(const KitPart& other) const { return !(*this == other); }
    // Same name and checksum; the versions count only when neither is null.
    bool isSameKit(const KitPart& other) const;
    // Whether a kit file name denotes this kit.
    bool isEqual(const QString& fileName) const;

    // Whether a kit file of this part lies in kits/<name> of the data folder.
    bool exists(const QString& dataFolderPath) const;
    bool exists(const ISedonaData* data) const;
    // The kit file's size in bytes, -1 when it is not found; remembered once known.
    qint64 findKitFile(const ISedonaData* data);
    // Whether the kit can run on the device's platform.
    bool isSupported(const ISedonaData* data) const;

    // Newest first: the greater version, or for equal versions the later time.
    static bool isNewerThan(const KitPart* a, const KitPart* b);

private:
    QString m_name;
    quint32 m_checksum = 0;
    KitVersion m_version;
    qint64 m_size = -1;
    QDateTime m_time;
};
