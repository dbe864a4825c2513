#pragma once

// The palette of graphic user libraries: saved groups of graphics objects in
// ".grl" files under "user_libs/graphic/<category>", their export to and
// import from ".gul" packages, and their conversion into dashboard widgets.

#include "base_user_lib_box.h"

#include <QSet>
#include <QStringList>

template<typename T>
class QFutureWatcher;
class GxDoc;
class GxWidgetData;
class ProgressDialog;

class GraphicUserLibBox : public BaseUserLibBox
{
    Q_OBJECT

public:
    explicit GraphicUserLibBox(QWidget* parent = nullptr);
    ~GraphicUserLibBox() override;

    // The library text prepared for a page: every object in one new group,
    // unlocked.
    QByteArray getUserLibData(QTreeWidgetItem* item) const override;
    QString userLibMimeType() const override;
    QDir userLibDir() const override;

    // Asks for a package and unpacks it into the application folder.
    Q_INVOKABLE void importUserLib();

    // True when the library converted or had nothing to convert; then
    // `converted`, when given, says which.
    bool convertToDashboardWidget(const QString& filePath, const QString& displayName, int rows,
                                  bool* converted = nullptr);
    bool doConvertToDashboardWidget(const GxWidgetData* data, const QString& filePath, const QString& displayName,
                                    int rows);

    // Base path choices of a library: text ("No Base Binding Path") first,
    // then each leading part of the bindings' common component path.
    static QStringList getBasePathCandidates(GxDoc* doc, const QString& text);
    static QString commonBasePath(const QStringList& paths);
    // The files a package of the library (or of every library of a category
    // folder) holds: each library, then the images and scripts it names that
    // lie in the application's asset folders, each file once.
    static QStringList requiredFiles(const QString& filePath);
    // Starts writing the package on a worker thread; false when there is
    // nothing to pack.
    bool doZipUserLib(const QString& filePath, const QString& zipFilePath);
    // Unpacks a package into the application folder. Only libraries, images
    // of the graphics assets and scripts of the web application are written;
    // every other entry is refused and logged. The questions about files
    // that exist are asked first; a worker thread then writes the files and
    // unzipFinished follows (the palette is read again then). False, and no
    // signal, when the archive cannot be read or an import still runs.
    // Closing the box meanwhile drops the signal; each file is still written
    // whole.
    bool doUnzipUserLib(const QString& filePath);
    bool isUnzipping() const;
    // Whether an unpacked file may go to the path (relative to the
    // application folder, "/" separators): a library file in a category of
    // "user_libs/graphic", an image below "graphics/assets" or a script or
    // style sheet below "grweb/public/app".
    static bool isAllowedImportPath(const QString& relativePath);

    // Dashboard text builders.
    static void addIndent(QString& text, int count);
    static QString buildOptions(const QString& range);
    static QString dashboardType(const GxWidgetData* data, const QString& name);
    static QString dashboardEditor(const GxWidgetData* data, const QString& name);
    static QString dashboardDefaultValue(const GxWidgetData* data, const QString& name);
    static QString dashboardDescription(const GxWidgetData* data, const QString& name);
    static QString dashboardRange(const GxWidgetData* data, const QString& name);
    // The text as the content of a single-quoted JavaScript string.
    static QString jsLiteral(const QString& text);

    ProgressDialog* progressDialog() const { return m_progressDialog; }

signals:
    void createGraphicUserLibRequested(QString graphicXml, QString defaultCategory);
    void graphicUserLibCreated();
    void graphicUserLibChanged();
    // Commands of the context menu that the device window carries out; the
    // entries are offered only while these are connected.
    void dashboardWidgetManagementRequested();
    void importUserLibRequested();
    // A status text for the window's status bar, with its time-out in ms.
    void statusMessage(const QString& text, int timeoutMs);
    // An import begun by doUnzipUserLib is written; false when the archive
    // could not be read by then.
    void unzipFinished(bool ok);

public slots:
    void onConvertToDashboardWidget();
    void onExportUserLib();
    void handleZipResult(bool success, QString zipFilePath);

protected:
    bool dropMimeData(QTreeWidgetItem* parent, int index, const QMimeData* data, Qt::DropAction action) override;
    bool addContextMenuActions(QMenu* menu, QTreeWidgetItem* item) override;
    bool createUserLib(const QString& xml, const QString& defaultName, const QString& defaultCategory) override;
    bool editComposite(QTreeWidgetItem* item, const QString& name, const QString& category) override;

private:
    void setupProgressDialog();
    void onUnzipFinished(bool ok);
    QString importExportFolder() const;
    void storeImportExportFolder(const QString& file);

    ProgressDialog* m_progressDialog = nullptr;
    QFutureWatcher<bool>* m_unzipWatcher = nullptr;
    mutable QString m_lastGroupName;
};
