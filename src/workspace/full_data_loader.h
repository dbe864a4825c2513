#pragma once

#include "wiresheetscene.h"

#include <QPointer>
#include <QProcess>
#include <QString>

class ComponentElement;
class IFileTransfer;
class ISedonaData;

// Reads a device's whole application in one go: downloads its compiled
// application (app.sab) into the temporary folder, has the data folder's
// Sedona compiler turn it into an application XML file (.sax), and fills the
// device data with every component's tree, values and links from that file.
// After a start() that returned true, exactly one of dataLoadSuccess and
// dataLoadFailure follows.
class FullDataLoader : public IFullDataLoader
{
    Q_OBJECT

public:
    FullDataLoader(ISedonaData* data, QObject* parent = nullptr);
    ~FullDataLoader() override;

    bool start() override;
    // Imports the tree, values and links of an application XML file.
    bool populateCompFromSax(const QString& path);

    QString sabPath() const { return m_sabPath; }
    // The file the compiler writes for the downloaded one.
    QString saxPath() const;

    // A fresh pair of names in folder: "app_<local time to the millisecond>_<n>"
    // with ".sab", where neither that file nor its ".sax" exists yet.
    static QString uniqueSabPath(const QDir& folder);

public slots:
    void onSabDownloadDone(QByteArray buffer, bool transferCompleted);
    void onConversionDone(int exitCode, QProcess::ExitStatus exitStatus);
    void onConversionFailed(QProcess::ProcessError process_error);

private:
    // Ends a conversion still under way without a word from it.
    void stopProcess();
    void populateComp(ComponentElement* element);
    void populateCompTree(ComponentElement* element);
    void populateCompProps(ComponentElement* element);
    void finish(bool success);

    QPointer<ISedonaData> m_data;
    QPointer<IFileTransfer> m_transfer;
    QProcess* m_process = nullptr;
    QString m_sabPath;
    QString m_compilerPath;
    bool m_running = false;
};
