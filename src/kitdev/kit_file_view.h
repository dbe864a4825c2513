#pragma once

// What the views of a kit workspace share about the file they show: they
// remember what the file held when they last read or wrote it, so that a
// change made outside the program is noticed before it is overwritten.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

// The content of a file at one moment, or that it was not there.
struct FileStamp
{
    bool exists = false;
    QByteArray digest;

    static FileStamp ofBytes(const QByteArray& bytes)
    {
        return FileStamp{true, QCryptographicHash::hash(bytes, QCryptographicHash::Sha1)};
    }
    // A file that cannot be read counts as missing.
    static FileStamp ofFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return FileStamp{};
        return ofBytes(file.readAll());
    }
    bool operator==(const FileStamp& other) const { return exists == other.exists && digest == other.digest; }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// A workspace view that shows one file.
class KitFileView
{
public:
    virtual ~KitFileView() = default;
    // The file on disk differs from what the view last read or wrote (it
    // was changed or deleted by someone else).
    virtual bool isChangedOnDisk() = 0;
    // Shows the file as it is on disk now, dropping what the view held;
    // false when the file cannot be read.
    virtual bool reloadFromDisk() = 0;
};
