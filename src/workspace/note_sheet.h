#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

class IComponent;
class SessionData;

// The "Notes" page of one device: a plain-text note on the component that
// the wire sheet shows, kept with the note font in the device's session data
// on the controller.
class NoteSheet : public QFrame
{
    Q_OBJECT

public:
    explicit NoteSheet(QObject* sessionData, QWidget* parent = nullptr);
    ~NoteSheet() override;

    void setComponent(IComponent* component);
    void clear();

    // The key the note of the current component is stored under.
    QString key() const { return m_key; }

public slots:
    void doSave();
    void onSessionDataLoaded();
    void onSessionDataSaved();
    void changeFont();

signals:
    void noteModified(QString key, QString note);

private:
    static QString keyOf(IComponent* component);

    QPointer<SessionData> m_sessionData;
    QPointer<IComponent> m_component;
    QString m_key;
};
