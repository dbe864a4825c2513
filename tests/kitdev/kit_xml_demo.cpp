// The kit descriptor form for a kit folder with sources and tests and a data
// folder of a few kits; for looking at it by eye (run under xvfb-run and take
// a screenshot).

#include "app_paths.h"
#include "i_data_handle.h"
#include "kit_xml_custom_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

// Builds a kit folder with its descriptor and a data folder of four small kit archives, all in one
// temporary folder, then shows the descriptor in a KitXmlCustomView. PathHandle passes the
// descriptor's path to the view through data(); its other accessors return null. The files are
// written and closed, and the data folder is set, before init() runs.
class PathHandle : public IDataHandle
{
public:
    explicit PathHandle(const QString& path) : m_path(path) {}
    QObject* component() override { return nullptr; }
    QObject* proxy() override { return nullptr; }
    QObject* commander() override { return nullptr; }
    FileTransfer* createFileTransfer(const QString&, const QString&) override { return nullptr; }
    QObject* createComponentLoader(QObject*) override { return nullptr; }
    QVariant data() override { return m_path; }
    ILogger* logger() override { return nullptr; }
    QUndoStack* undoStack() override { return nullptr; }
    IUtils* utils() override { return nullptr; }
    IPluginConfig* config() override { return nullptr; }

private:
    QString m_path;
};

void writeKit(const QString& dataDir, const QString& name, const QString& sum, const QString& version)
{
    // For sys this gives kits/sys/sys-0a1b2c3d-1.0.47.kit under dataDir. The arguments go in with
    // one arg() call, so a percent sign in one of them is not taken for a place marker.
    const QString path = QStringLiteral("%1/kits/%2/%2-%3-%4.kit").arg(dataDir, name, sum, version);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QuaZip zip(path);
    zip.open(QuaZip::mdCreate);
    QuaZipFile f(&zip);
    f.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("manifest.xml")));
    f.write(QStringLiteral("<kitManifest name=\"%1\" checksum=\"%2\"><depends/></kitManifest>").arg(name, sum).toUtf8());
    // The entry has to be closed before the archive, whose close() writes the zip directory that
    // readers need.
    f.close();
    zip.close();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    setAppDirForTesting(dir.filePath(QStringLiteral("app")));
    const QString kit = dir.filePath(QStringLiteral("acmeBoiler"));
    // These two folders match the source entries of the descriptor below, src and the test-only
    // test.
    QDir(kit).mkpath(QStringLiteral("src"));
    QDir(kit).mkpath(QStringLiteral("test"));
    QFile xml(kit + QStringLiteral("/kit.xml"));
    xml.open(QIODevice::WriteOnly);
    xml.write("<sedonaKit name=\"acmeBoiler\" vendor=\"acme\" description=\"Boiler control\" includeSource=\"true\">\n"
              " <depend on=\"sys 1.0.45+\"/>\n <source dir=\"src\"/>\n <source dir=\"test\" testOnly=\"true\"/>\n"
              "</sedonaKit>\n");
    // Flushes the buffered bytes, so that the whole descriptor is on disk before the view gets its
    // path.
    xml.close();
    const QString data = dir.filePath(QStringLiteral("data"));
    // Version 1.0.47 satisfies the descriptor's dependency on sys 1.0.45+.
    writeKit(data, QStringLiteral("sys"), QStringLiteral("0a1b2c3d"), QStringLiteral("1.0.47"));
    writeKit(data, QStringLiteral("control"), QStringLiteral("0a1b2c3e"), QStringLiteral("1.0.46"));
    writeKit(data, QStringLiteral("inet"), QStringLiteral("0a1b2c3f"), QStringLiteral("1.0.45"));
    writeKit(data, QStringLiteral("web"), QStringLiteral("0a1b2c40"), QStringLiteral("1.0.45"));

    KitXmlCustomView view(nullptr);
    view.setDataDir(data);
    view.init(new PathHandle(kit + QStringLiteral("/kit.xml")), 1);
    view.resize(520, 460);
    view.move(10, 10);
    view.show();

    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    // Without a positive number of seconds the form stays open until it is closed by hand.
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    const int rc = app.exec();
    setAppDirForTesting(QString());
    return rc;
}
