#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class ISedonaData;

// The in-memory copy of the controller's session file "zel_session.xml": the
// engineers' notes per component and the font of the note sheet. It is read
// from the controller once the application component has loaded and written
// back whole on every save.
//
// A save is refused until the file has been read completely from the
// controller (a missing or empty file counts as read): otherwise the upload
// would replace the notes of every other component with the few set locally.
// A failed read is tried again on the next save; notes and the font set
// before the read completes are kept on top of what it brings.
class SessionData : public QObject
{
    Q_OBJECT

public:
    explicit SessionData(ISedonaData* data, QObject* parent = nullptr);
    ~SessionData() override;

    QString note(const QString& path) const;
    QFont font() const;
    bool setNote(const QString& path, const QString& text);
    void setFont(const QFont& font);
    bool saveData();

    // Whether the controller's file has been read completely.
    bool isDownloaded() const { return m_downloaded; }
    // The document's text as it is uploaded; empty without a document.
    QString toXml() const;

    static const char* const RemoteFileName;
    static const char* const SessionIdPrefix;
    static const char* const SessionAlphabet;

public slots:
    bool loadData();
    bool onCompPathChanged(const QString& oldPath, const QString& newPath);
    void onSessionDownloadDone(QByteArray buffer, bool transferCompleted);
    void onSessionSaved(QByteArray buffer, bool transferCompleted);

signals:
    void sessionDataLoaded();
    void sessionDataSaved();
    // An upload that did not complete; the changes stay in memory.
    void sessionDataSaveFailed();

private:
    QDomDocument* document();
    bool isValid() const;
    QDomElement ensureRoot();
    QDomElement ensureComponents(QDomElement root);
    void applyNote(const QString& path, const QString& text);
    void applyFont(const QFont& font);

    QPointer<ISedonaData> m_data;
    bool m_loadingStarted = false;
    bool m_downloaded = false;
    std::unique_ptr<QDomDocument> m_document;
    // Changes made before the controller's file was read, applied again on
    // top of it when it arrives.
    QHash<QString, QString> m_pendingNotes;
    QString m_pendingFont;
};
