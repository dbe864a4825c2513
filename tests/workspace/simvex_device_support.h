#pragma once

// A simulated controller on loopback with one open device, and a Sedona data
// folder whose compiler is a stand-in script the test writes.

#include "workspace_test_support.h"

#include "device_mediator.h"
#include "isedona_data.h"
#include "sedona_proxy.h"
#include "sox_server.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace SimvexDevice {

inline const QString& kitsDataDir()
{
    static const QString dir = QStringLiteral(ZEL_APP_DIR "/sedona");
    return dir;
}

// A data folder with the reference kits and a "bin" folder for the
// compiler; writeCompiler puts a shell script there as the compiler.
class DataFolder
{
public:
    DataFolder()
    {
        QDir root(m_dir.path());
        for (const char* name : {"kits", "manifests", "platforms"})
            QFile::link(QDir(kitsDataDir()).absoluteFilePath(QLatin1String(name)), root.filePath(QLatin1String(name)));
        root.mkdir(QStringLiteral("bin"));
    }
    QString path() const { return m_dir.path(); }
    QString compilerPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("bin/sedonac")); }
    // body: shell commands; "$1" is the .sab path and "$SAX" the .sax path
    // the compiler must write.
    bool writeCompiler(const QString& body) const
    {
        QFile file(compilerPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const QByteArray script = "#!/bin/sh\n"
                                  "dir=$(dirname \"$1\"); base=$(basename \"$1\"); SAX=\"$dir/${base%%.*}.sax\"\n"
            + body.toUtf8() + "\n";
        if (file.write(script) != script.size())
            return false;
        file.close();
        return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QTemporaryDir m_dir;
};

// Simvex serving the application of appSax (and app.sab with the given
// bytes), with one device opened through a mediator.
class Controller
{
public:
    explicit Controller(const QString& appSax = QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"),
                        const QByteArray& sab = QByteArray("sab image of the test application"))
    {
        const QString sax = m_folder.filePath(QStringLiteral("app.sax"));
        QFile::copy(appSax, sax);
        QFile::setPermissions(sax, QFile::ReadOwner | QFile::WriteOwner);
        server = std::make_unique<SoxServer>(QDir(m_folder.path()), QDir(kitsDataDir()));
        QString error;
        if (!server->loadApp(sax, &error) || !server->listen(0)) {
            qWarning() << "simulated controller failed:" << error;
            server.reset();
        }
        // In place of the image the server wrote of its application.
        QFile image(m_folder.filePath(QStringLiteral("app.sab")));
        if (image.open(QIODevice::WriteOnly))
            image.write(sab);
        image.close();
    }
    ~Controller() { close(); }

    // Opens the device with the data folder; true once the application
    // component is in.
    bool open(const QString& dataDir)
    {
        if (!server || server->port() == 1876)
            return false;
        window = std::make_unique<TestWindow>();
        DeviceInfo info;
        info.address = QHostAddress::LocalHost;
        info.host = QStringLiteral("127.0.0.1");
        info.port = server->port();
        info.user = QStringLiteral("admin");
        info.password = QStringLiteral("admin");
        info.dataDir = dataDir;
        info.desc = QStringLiteral("sim");
        info.settingGroup = QStringLiteral("Projects/Recent");
        mediator = new DeviceMediator(window.get());
        mediator->openDevice(info);
        return QTest::qWaitFor([this] { return data() && data()->appComponent(); }, 10000);
    }
    void close()
    {
        if (mediator) {
            if (QPointer<SedonaProxy> proxy = mediator->getProxy())
                proxy->close();
            delete mediator;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        window.reset();
    }
    ISedonaData* data() const { return mediator ? mediator->deviceData() : nullptr; }

    std::unique_ptr<SoxServer> server;
    std::unique_ptr<TestWindow> window;
    QPointer<DeviceMediator> mediator;

private:
    QTemporaryDir m_folder;
};

} // namespace SimvexDevice
