// Shows the backup management dialog with a sample list and the FTP login
// dialog, for a look at them under a virtual display; with a file name as
// argument it saves a screenshot of the screen there and quits.

#include "app_paths.h"
#include "credential_store.h"
#include "graphics_upload_dialog.h"
#include "gx_backup_management_dialog.h"

#include <QApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    setAppDirForTesting(dir.path());
    setCredentialStore(std::make_unique<MemoryCredentialStore>());
    QDir(dir.path()).mkpath("zel-backups/20261213_backup");
    QDir(dir.path()).mkpath("zel-backups/before_update");
    QSettings s;
    s.setValue("Projects/p1/name", "Plant");
    s.beginWriteArray("Projects/p1/hosts");
    s.setArrayIndex(0);
    s.setValue("desc", "Boiler");
    s.setValue("host", "127.0.0.1");
    s.endArray();

    GxBackupManagementDialog dialog("Plant/Boiler", nullptr, QString());
    QString error;
    dialog.parseListReply(R"({"backups":[{"name":"20261213_backup","type":"sdcard","ts":1797150000},)"
                          R"({"name":"before_update","type":"flash","ts":1790000000},)"
                          R"({"name":"commissioning","type":"flash","ts":1780000000}],)"
                          R"("deviceData":{"sdcard_exists":true,"platform_name":"zel-simvex"}})",
                          &error);
    QMetaObject::invokeMethod(&dialog, "onListDoneSucceeded");
    dialog.move(20, 20);
    dialog.show();

    GraphicsUploadDialog login("Plant/Boiler", "Graphics Ftp");
    login.move(560, 20);
    login.show();

    if (argc > 1) {
        const QString target = QString::fromLocal8Bit(argv[1]);
        QTimer::singleShot(1500, [target, &app] {
            QProcess::execute("import", {"-window", "root", target});
            app.quit();
        });
    }
    return app.exec();
}
