#pragma once

#include "dasp_server.h"

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QDataStream;
class QTimer;
class SimvexApp;
struct SimComponent;

// The SOX side of the simulated controller: answers every request of one or
// more tool sessions from its application, sends change events to
// subscribers, applies edits and serves the controller files of its folder.
class SoxServer : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // Answer the extended version request, or refuse it with "bad cmd".
        bool extendedVersion = true;
        // Kits per part of an extended kit list.
        int kitsPerPart = 16;
        // Period of the application's scan, in ms.
        int scanPeriod = 100;
        // Tests: answer file opens and then go silent.
        bool stallTransfers = false;
        // Tests: renames of these files are refused with "denied".
        QStringList refusedRenames;
        // Tests: a restart leaves the sessions open; the test ends each one
        // itself (dasp()->closeSession), in the order it chooses.
        bool keepSessionsAtRestart = false;
    };

    // folder: where the controller files and the application file live.
    SoxServer(const QDir& folder, const QDir& dataDir, QObject* parent = nullptr);
    ~SoxServer() override;

    void setOptions(const Options& options) { m_options = options; }
    // Reads the application and writes the controller's images of it into
    // the folder: app.sab always, kits.scode unless one for as many kits is
    // there.
    bool loadApp(const QString& saxPath, QString* error);
    // Starts serving the loaded application; binds the port unless the DASP
    // server is bound already (the program binds first, before it writes
    // any file).
    bool listen(quint16 port);
    quint16 port() const;
    DaspServer* dasp() { return &m_dasp; }
    SimvexApp* app() const { return m_app.get(); }
    // Tests: while held, change events are only noted per component, as a
    // controller notes them until it has room to send; released, each goes
    // once with the component's state then (changes that came together
    // reach the tools as one event, a deleted component's not at all).
    void holdEvents(bool hold);

    // Names of the files the controller serves.
    static bool isControllerFile(const QString& name);

signals:
    // Every request of a tool session, before it is answered.
    void requestReceived(quint16 sessionId, const QByteArray& payload);

private slots:
    void onPayload(quint16 sessionId, const QByteArray& payload);
    void onSessionClosed(quint16 sessionId);
    void onScan();

private:
    struct Transfer
    {
        QString method;
        QString name;
        QByteArray data;
        quint16 chunkSize = 0;
        quint32 numChunks = 0;
        QSet<quint16> received;
    };
    struct Session
    {
        QHash<quint16, quint8> subscriptions;
        bool allTree = false;
        std::shared_ptr<Transfer> transfer;
    };

    void reply(quint16 sessionId, const QByteArray& payload);
    void error(quint16 sessionId, char cmd, quint8 replyNum, const QString& text);
    bool canWrite(quint16 sessionId) const;
    quint8 permissionsOf(quint16 sessionId) const;
    QByteArray componentSection(quint16 compId, char section, quint8 permissions) const;
    void notify(quint16 compId, quint8 mask);
    // The events of the sections in mask with the component's current state.
    void sendEvents(quint16 sessionId, quint16 compId, quint8 mask);
    void notifyDeleted(const QList<quint16>& ids);
    QByteArray versionPart(quint8 start) const;

    void handle(quint16 sessionId, char cmd, quint8 replyNum, QDataStream& in, bool* handled);
    void handleFileOpen(quint16 sessionId, quint8 replyNum, QDataStream& in);
    void handleChunk(quint16 sessionId, QDataStream& in);
    // Writes one controller file of the folder; false with a message.
    bool writeFile(const QString& name, const QByteArray& bytes, QString* error) const;
    // Saves the application to its file and to app.sab.
    bool saveApp(QString* error) const;
    // As a controller does on restart: staged images replace the running
    // ones, a staged application is run from then on, and every session
    // ends.
    void restart();
    void runStagedApplication();

    QDir m_folder;
    QDir m_dataDir;
    QString m_saxPath;
    Options m_options;
    DaspServer m_dasp;
    std::unique_ptr<SimvexApp> m_app;
    QHash<quint16, Session> m_sessions;
    QTimer* m_scan = nullptr;
    bool m_holdEvents = false;
    QMap<quint16, quint8> m_heldEvents;
};
