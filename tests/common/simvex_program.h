#pragma once

// The Simvex program serving an application from a folder of its own, on a
// free loopback port; it can be paused and is ended by its process id.
//
// The window knows a device by its address and port, and keeps what it
// learnt of one for the next open of that device in the same program (the
// changes it had not saved when its session was lost, said in a box). The
// system hands out a port that an earlier case's Simvex had used, now and
// then: that case's device would be taken for this one's. So every Simvex
// of a test program serves on a port no earlier one of the program had.

#include "process_signals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <csignal>

class SimvexProgram
{
public:
    // Serves the folder's application, with the shipped data folder; a
    // given application file is copied into the folder first as its app.sax.
    bool start(const QString& folder, QString* error, const QString& application = QString())
    {
        if (!application.isEmpty()
            && !QFile::copy(application, QDir(folder).filePath(QStringLiteral("app.sax")))) {
            *error = QStringLiteral("cannot copy the application ") + application;
            return false;
        }
        static QSet<quint16> served;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!startOnce(folder, error))
                return false;
            if (!served.contains(m_port)) {
                served.insert(m_port);
                return true;
            }
            stop();
        }
        *error = QStringLiteral("Simvex took only ports that earlier ones of this program had served on");
        return false;
    }
    ~SimvexProgram() { stop(); }
    void pause() { signalProcess(m_process.processId(), SIGSTOP); }
    void resume() { signalProcess(m_process.processId(), SIGCONT); }
    // Ends the program as a user would: it closes its sessions first.
    void terminate() { signalProcess(m_process.processId(), SIGTERM); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // A paused program ends at once on SIGKILL; nothing it holds is
        // written afterwards.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }

private:
    bool startOnce(const QString& folder, QString* error)
    {
        m_port = 0;
        m_process.setProgram(QStringLiteral(ZEL_APP_DIR "/Simvex/Simvex"));
        m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dir"), folder,
                                QStringLiteral("--data"), QStringLiteral(ZEL_APP_DIR "/sedona"),
                                QStringLiteral("en-US")});
        m_process.start();
        // Simvex says its port once it listens; a loaded machine may take
        // long to start it.
        if (m_process.waitForStarted(60000)) {
            QElapsedTimer clock;
            clock.start();
            while (!m_process.canReadLine() && m_process.state() == QProcess::Running && clock.elapsed() < 60000)
                m_process.waitForReadyRead(1000);
        }
        if (!m_process.canReadLine()) {
            *error = QStringLiteral("Simvex did not start: ") + m_process.errorString();
            return false;
        }
        const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        m_port = quint16(line.section(QLatin1Char(':'), -1).toUInt());
        if (!line.startsWith(QLatin1String("Simvex listening on 127.0.0.1:")) || m_port == 0 || m_port == 1876) {
            *error = QStringLiteral("Simvex said: ") + line;
            return false;
        }
        return true;
    }

    QProcess m_process;
    quint16 m_port = 0;
};
