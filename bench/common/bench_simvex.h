#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#endif

// The Simvex program (the simulated controller) serving one application on
// a free port of loopback, from a folder of its own: a peer in a process of
// its own, as a controller is, so that its work is not counted as the
// window's. Needs the Simvex target built (ZEL_APP_DIR/Simvex/Simvex).
class SimvexProcess
{
public:
    // Writes the application (and, when given, the files beside it) and
    // starts the program; error() tells why it does not serve.
    explicit SimvexProcess(const QByteArray& sax, const QList<QPair<QString, QByteArray>>& files = {})
    {
        const QString app = m_folder.filePath(QStringLiteral("app.sax"));
        if (!write(app, sax))
            return;
        for (const auto& f : files) {
            if (!write(m_folder.filePath(f.first), f.second))
                return;
        }
        m_process.setProgram(QStringLiteral(ZEL_APP_DIR "/Simvex/Simvex"));
        m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dir"),
                                m_folder.path(), QStringLiteral("--app"), app, QStringLiteral("--data"),
                                QStringLiteral(ZEL_APP_DIR "/sedona")});
#ifdef Q_OS_LINUX
        // Ends with the benchmark, also when the benchmark does not end well.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            m_error = QStringLiteral("Simvex did not start: ") + m_process.errorString();
            return;
        }
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains('\n') && clock.elapsed() < 60000 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(1000);
            out += m_process.readAllStandardOutput();
        }
        const QString line = QString::fromLocal8Bit(out).trimmed();
        if (!line.startsWith(QLatin1String("Simvex listening on 127.0.0.1:"))) {
            m_error = QStringLiteral("Simvex: ") + line + QString::fromLocal8Bit(m_process.readAllStandardError());
            return;
        }
        m_port = quint16(line.section(QLatin1Char(':'), -1).toUInt());
        if (!m_port)
            m_error = QStringLiteral("Simvex: no port in ") + line;
    }
    ~SimvexProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    SimvexProcess(const SimvexProcess&) = delete;
    SimvexProcess& operator=(const SimvexProcess&) = delete;

    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

private:
    bool write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            m_error = QStringLiteral("cannot write ") + path;
            return false;
        }
        return true;
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_error;
    quint16 m_port = 0;
};
