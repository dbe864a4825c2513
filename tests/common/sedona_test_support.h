#pragma once

// Test helpers of the Sedona object model: the reference fixtures, a device
// data stand-in, kit data folders built in temporary folders, and a closer
// for the error dialogs the reporter opens from the event loop.

#include "sedona_reference_support.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace SedonaTest {

using SedonaReference::referenceDir;

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

// Writes a zip archive with the given entries (name to content).
inline bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto& entry : entries) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first)))
            return false;
        file.write(entry.second);
        file.close();
        if (file.getZipError() != 0)
            return false;
    }
    zip.close();
    return zip.getZipError() == 0;
}

// A kit manifest document with the given types (XML of "type" elements).
inline QByteArray kitManifestXml(const QString& name, const QString& checksum, const QString& depends,
                                 const QString& types, const QString& extraAttributes = QString())
{
    return QStringLiteral("<?xml version='1.0'?>\n<kitManifest name=\"%1\" checksum=\"%2\" vendor=\"Test\" %5>\n"
                          "<depends>\n%3</depends>\n%4</kitManifest>\n")
        .arg(name, checksum, depends, types, extraAttributes)
        .toUtf8();
}

using TestSedonaData = SedonaReference::FolderSedonaData;

// Closes every modal dialog (the reporter's error dialog) shortly after it opens.
class ModalCloser : public QObject
{
public:
    ModalCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++m_closed;
                dialog->reject();
            }
        });
        m_timer.start(10);
    }
    int closed() const { return m_closed; }

private:
    QTimer m_timer;
    int m_closed = 0;
};

} // namespace SedonaTest
