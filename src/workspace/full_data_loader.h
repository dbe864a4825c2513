#pragma once

#include "wiresheetscene.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QProcess>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class ComponentElement;
class DeviceFreshRead;
class IComponent;
class IFileTransfer;
class ISedonaData;
class Link;
template <typename T> class QFutureWatcher;

// One component of an application file as read from it, before it meets the
// device data: its attributes, the ids of its "comp" children and its
// properties ("prop" children with a name and a value, in file order).
struct SaxComponentRecord
{
    int id = -1;
    int parentId = -1;
    QString name;
    QString type;
    QList<quint16> kidIds;
    QList<QPair<QString, QString>> props;
};

// What the loader takes from an application file (.sax), read without the
// device data so that it can be read on a worker thread: the components
// below "app" depth first (a component before its children, its children
// before its next sibling), and the "from"/"to" pairs of the link list.
struct SaxImport
{
    bool ok = false;
    std::vector<SaxComponentRecord> components;
    // Whether the file has a link list after its "app" element.
    bool hasLinks = false;
    QList<QPair<QString, QString>> links;
    // Every "comp" below "app" and every "link" of the link list.
    int componentCount = 0;
    int linkCount = 0;
};

// Reads an application file in one pass; ok is false, with the reason
// logged, when the file cannot be read, is not well-formed or has no "app".
// Touches no object, so any thread may call it.
SaxImport readSaxImport(const QString& path);

// Reads a device's whole application in one go: downloads its compiled
// application (app.sab) into the temporary folder, has the data folder's
// Sedona compiler turn it into an application XML file (.sax), and fills the
// device data with every component's tree, values and links from that file.
// The file holds the application as last saved, and the device may hold
// another since (a move, a rename, a block added or deleted, by this program
// or another session, not saved): while the file comes, the tree of every
// component is read from the device, and the device's tree is what counts.
// The file then fills in values and links only of the components the device
// has with the same id and type, and makes none; values or links the session
// already read from the device are kept. (Without the device's tree, as
// populateCompFromSax, the file fills in the tree too, keeping what the
// session read.) The file is read on a worker thread; the device data is filled on this
// thread in short steps between which the event loop runs, each step leaving
// whole components. After a start() that returned true, exactly one of
// dataLoadSuccess and dataLoadFailure follows, unless the loader is deleted
// first: then nothing more happens, and a file still being read is dropped.
class FullDataLoader : public IFullDataLoader
{
    Q_OBJECT

public:
    FullDataLoader(ISedonaData* data, QObject* parent = nullptr);
    ~FullDataLoader() override;

    bool start() override;
    // Imports the tree, values and links of an application XML file at once.
    bool populateCompFromSax(const QString& path);

    QString sabPath() const { return m_sabPath; }
    // The file the compiler writes for the downloaded one.
    QString saxPath() const;

    // Whether the converted file is being read or its content filled in.
    bool isImporting() const { return m_importing; }
    // The components filled in so far by the running import.
    int importedComponents() const { return int(m_nextComponent); }
    // At most this many components per step (0: as many as fit its time).
    void setStepLimit(int components) { m_stepLimit = components; }

    // A fresh pair of names in folder: "app_<local time to the millisecond>_<n>"
    // with ".sab", where neither that file nor its ".sax" exists yet.
    static QString uniqueSabPath(const QDir& folder);

public slots:
    void onSabDownloadDone(QByteArray buffer, bool transferCompleted);
    void onConversionDone(int exitCode, QProcess::ExitStatus exitStatus);
    void onConversionFailed(QProcess::ProcessError process_error);

    // Whether the tree of the whole application was read from the device.
    bool hasDeviceTree() const { return m_deviceTree; }

private:
    // Ends a conversion still under way without a word from it.
    void stopProcess();
    // Reads the tree of the whole application from the device.
    bool startTreeRead();
    void stopTreeRead();
    void onTreeRead();
    void onTreeReadFailed(const QString& why);
    // Starts filling in the file once it is read and the device's tree is in.
    void startImportSteps();
    // The link end "path.slot" of the file as a component id and slot id, by
    // the file's own paths; false when the component is not kept.
    bool fileSlot(const QString& text, QPair<quint16, quint8>* end) const;
    // Drops a file being read and the rest of an import under way.
    void stopImport();
    void onImportRead();
    // Fills in the next part of the import; true once all is done.
    bool importStep(bool whole);
    void scheduleStep();
    void populateComponent(const SaxComponentRecord& record);
    // The values of the file into the component, in the file's order.
    void populateValues(IComponent* component, const SaxComponentRecord& record);
    void finish(bool success);

    QPointer<ISedonaData> m_data;
    // The read of the device's tree, and whether it has ended well.
    DeviceFreshRead* m_treeRead = nullptr;
    bool m_deviceTree = false;
    qint64 m_treeReadStarted = 0;
    // The file is read and waits for the device's tree.
    bool m_importReady = false;
    // With the device's tree: the components of the file the device has
    // with the same id and type, and the file's paths of its components.
    QSet<int> m_kept;
    QHash<QString, int> m_filePaths;
    QPointer<IFileTransfer> m_transfer;
    QProcess* m_process = nullptr;
    QString m_sabPath;
    QString m_compilerPath;
    bool m_running = false;

    // The import under way: the file being read, then what it holds.
    QFutureWatcher<SaxImport>* m_reading = nullptr;
    SaxImport m_import;
    bool m_importing = false;
    size_t m_nextComponent = 0;
    // Components of the file the device no longer has (below a parent whose
    // children were read from it), and their descendants.
    QSet<int> m_leftOut;
    int m_nextLink = 0;
    bool m_linksResolved = false;
    // The links resolved so far by component id; once all are, the list of
    // them by component and the next entry to hand over.
    QMap<quint16, QList<Link*>> m_resolvedLinks;
    std::vector<std::pair<quint16, QList<Link*>>> m_linksByComponent;
    size_t m_nextLinkEntry = 0;
    int m_stepLimit = 0;
    quint64 m_generation = 0;
    qint64 m_importStarted = 0;
    // "kit::Type" to (kit id, type id), as the device's schema numbers them.
    QHash<QString, QPair<int, int>> m_typeIds;
};
