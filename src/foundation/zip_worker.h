#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

class QuaZip;
class QFileInfo;

// One item of an archive: a file or folder, the folder inside the archive
// (under the root folder) and absolute paths below it that are left out.
struct ZipEntry
{
    QString path;
    QString archiveSubFolder;
    QStringList excludedPaths;
};

// Writes a zip archive on a thread of its own and reports the outcome with
// resultReady. The archive is written under a temporary name and replaces
// the target only when complete.
class ZipWorker : public QThread
{
    Q_OBJECT
public:
    ZipWorker(const QString& zipFilePath, const QList<ZipEntry>& entries, QObject* parent = nullptr);
    // Stops a running archive (which then fails) and waits for the thread.
    ~ZipWorker() override;

    void setRootFolder(const QString& root) { m_rootFolder = root; }
    QString rootFolder() const { return m_rootFolder; }

    bool zipPaths(const QString& zipFilePath);

signals:
    void resultReady(bool success, QString zipFilePath);

protected:
    void run() override;

private:
    bool zipFileEntry(QuaZip& zip, const QFileInfo& item, const QStringList& excluded,
                      const QString& base, const QString& prefix, QStringList& openFolders);

    const QString m_zipFilePath;
    const QList<ZipEntry> m_entries;
    QString m_rootFolder;
};
