#include "logger.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Varn"));
    QCoreApplication::setApplicationName(QStringLiteral("Zel Tools"));

    const QDir appDir(QCoreApplication::applicationDirPath());
    QDir::setCurrent(appDir.absolutePath());

    // The log file of this run; the previous one keeps its time stamp.
    appDir.mkpath(QStringLiteral("logs"));
    const QString logPath = appDir.filePath(QStringLiteral("logs/log.txt"));
    if (QFile::exists(logPath)) {
        QFile::rename(logPath,
                      appDir.filePath(QStringLiteral("logs/%1.txt")
                                          .arg(QDateTime::currentDateTimeUtc().toString(
                                              QStringLiteral("yyyyMMdd-hhmmss_zzz")))));
    }
    std::unique_ptr<Logging::Destination> fileDest = Logging::makeFileDestination(logPath);
    Logging::Logger::instance().addDestination(fileDest.get());
    LOG_INFO() << "Logger is ready";

    QMainWindow window;
    window.setObjectName(QStringLiteral("ZelMainWindow"));
    window.setWindowTitle(QStringLiteral("Zel Tools"));
    window.setCentralWidget(new QLabel(QObject::tr("Zel Tools"), &window));
    window.resize(800, 600);
    window.show();

    // Test hook: end the event loop after the given time.
    const int exitAfterMs = qEnvironmentVariableIntValue("ZEL_EXIT_AFTER_MS");
    if (exitAfterMs > 0)
        QTimer::singleShot(exitAfterMs, &app, &QCoreApplication::quit);

    const int rc = app.exec();
    LOG_INFO() << "Exit with code" << rc;
    Logging::Logger::instance().removeDestination(fileDest.get());
    fileDest.reset();
    return rc;
}
