#include "app_paths.h"
#include "crash_handler.h"
#include "file_utils.h"
#include "logger.h"
#include "reporter.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>
#include <QTimer>

#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QLatin1String(OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(ApplicationName));
    configureSettingsStore();

    bool levelOk = false;
    const int level = QSettings().value(QStringLiteral("logLevel"), 2).toInt(&levelOk);
    Logging::Logger::instance().setLoggingLevel(levelOk ? level : 2);

    const QDir home = appDir();
    QDir::setCurrent(home.absolutePath());
    Reporter::instance();

    // The log file of this run; the previous one keeps its time stamp.
    home.mkpath(QStringLiteral("logs"));
    const QString logPath = home.filePath(QStringLiteral("logs/log.txt"));
    if (QFile::exists(logPath)) {
        QFile::rename(logPath,
                      home.filePath(QStringLiteral("logs/%1.txt")
                                        .arg(QDateTime::currentDateTimeUtc().toString(
                                            QStringLiteral("yyyyMMdd-hhmmss_zzz")))));
    }
    std::unique_ptr<Logging::Destination> fileDest = Logging::makeFileDestination(logPath);
    Logging::Logger::instance().addDestination(fileDest.get());
    cleanupFiles(home.filePath(QStringLiteral("logs")), 7);
    LOG_INFO() << "Logger is ready";

    const QString crashReports = home.filePath(QStringLiteral("logs/crash_reports"));
    if (QFileInfo(crashReports).isDir())
        cleanupFiles(crashReports, 7);
    else
        home.mkpath(QStringLiteral("logs/crash_reports"));
    CrashHandler::instance()->initCrashHandler(QDir(crashReports).absolutePath());

    if (QFileInfo(home.filePath(QStringLiteral("temp"))).isDir())
        cleanupFiles(home.filePath(QStringLiteral("temp")), 1);

    int rc = 0;
    {
        QMainWindow window;
        window.setObjectName(QStringLiteral("ZelMainWindow"));
        window.setWindowTitle(QStringLiteral("Zel Tools"));
        window.setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
        window.setCentralWidget(new QLabel(QObject::tr("Zel Tools"), &window));
        window.resize(800, 600);
        window.show();

        // Test hook: end the event loop after the given time.
        const int exitAfterMs = qEnvironmentVariableIntValue("ZEL_EXIT_AFTER_MS");
        if (exitAfterMs > 0)
            QTimer::singleShot(exitAfterMs, &app, &QCoreApplication::quit);

        rc = app.exec();
    }
    LOG_INFO() << "Exit with code" << rc;
    Logging::Logger::instance().removeDestination(fileDest.get());
    fileDest.reset();
    return rc;
}
