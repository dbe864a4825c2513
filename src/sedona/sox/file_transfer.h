#pragma once

#include "isox_commander.h"

#include <QBitArray>
#include <QByteArray>
#include <QMap>
#include <QPointer>
#include <QString>

class IDatagramListener;
class QDataStream;
class SoxCommander;

// One file moved between the tool and the controller with the SOX file
// exchange: open ('f'/'F'), chunks ('k') and close ('z'/'Z'). Made, queued,
// closed and pooled by its commander; callers connect to transferDone and
// never delete it.
class FileTransfer : public IFileTransfer
{
    Q_OBJECT

public:
    enum State { Closed = 0, Running = 1, Closing = 2 };

    FileTransfer(const QString& localFilePath, const QString& remoteFilePath, SoxCommander* commander,
                 QObject* parent = nullptr);
    ~FileTransfer() override;

    virtual void init(const QString& localFilePath, const QString& remoteFilePath, SoxCommander* commander);
    virtual void reset();
    void put(const QString& content) override;
    void put() override;
    void get() override;
    bool close() override;
    bool refused() const override { return m_refused; }
    // The chunks handed to the session so far, in bytes (a put).
    qint64 bytesSent() const override;
    qint64 totalBytes() const override { return m_fileSize; }
    QString localWriteError() const override { return m_localWriteError; }
    virtual void setFileSize(int size);
    virtual void setHeaders(const QMap<QString, QString>& headers);

    // Sends raw bytes (the text form of put sends UTF-8).
    void putBytes(const QByteArray& bytes);

    QString method() const { return m_method; }
    QString localFilePath() const { return m_localFilePath; }
    QString remoteFilePath() const { return m_remoteFilePath; }
    int fileSize() const { return m_fileSize; }
    quint16 defaultChunkSize() const { return m_defaultChunkSize; }
    quint16 replyChunkSize() const { return m_replyChunkSize; }
    // replyChunkSize when the controller granted one, else defaultChunkSize.
    quint16 chunkSize() const { return m_replyChunkSize ? m_replyChunkSize : m_defaultChunkSize; }
    quint32 numOfChunks() const { return m_numOfChunks; }
    quint32 transferedChunks() const { return m_transferedChunks; }
    QMap<QString, QString> headers() const { return m_headers; }
    QByteArray buffer() const { return m_buffer; }
    State state() const { return m_state; }
    QString stateName() const;
    static QString stateName(int state);

    void setRunning() { m_state = Running; }
    void setClosing() { m_state = Closing; }
    // Readers of the open reply and of a chunk, the stream placed after the
    // reply's letter and number; false for a reply that is cut short or does
    // not fit the transfer.
    bool handleFileOpenResponse(QDataStream& in);
    bool handleFileChunkResponse(QDataStream& in);
    // Finishes the transfer after the close reply; failed marks a transfer
    // that ended without one (the session went away).
    void onFileClosed(bool failed = false);
    // The controller refused the open because the file does not exist: the
    // transfer ends as a complete read of an empty file.
    void setAnsweredMissing() { m_opened = true; }
    // The controller refused the open for lack of rights: the transfer fails,
    // as the normal lot of a user without them, not as a fault.
    void setRefused() { m_refused = true; }
    // Whether the controller answered the open request.
    bool isOpened() const { return m_opened; }
    void onDatagramAcked(quint8 replyNum, IDatagramListener* listener);
    // Hands the session the next chunks of a running put, as many as it
    // sends at once: none waits in the session's queue, so that nothing of
    // the file goes out after the transfer was closed.
    void sendChunks();

private:
    void clearFields();
    bool writeLocalFile();

    QString m_method;
    QString m_localFilePath;
    QString m_remoteFilePath;
    QPointer<SoxCommander> m_commander;
    quint16 m_defaultChunkSize = 494;
    quint16 m_replyChunkSize = 0;
    qint32 m_fileSize = 0;
    quint32 m_numOfChunks = 0;
    quint32 m_transferedChunks = 0;
    // The next chunk of a put to hand to the session.
    quint32 m_nextChunk = 0;
    QMap<QString, QString> m_headers;
    QByteArray m_buffer;
    State m_state = Closed;
    // Chunk numbers received so far (get): a repeated chunk never counts twice.
    QBitArray m_received;
    // Set when something went wrong that the counters do not show.
    bool m_failed = false;
    // Set once the controller answered the open: before that, no count of
    // chunks means anything.
    bool m_opened = false;
    bool m_refused = false;
    QString m_localWriteError;
};
