#pragma once

// Installing built kits on devices open in the main window: the choice of a
// device per kit file, and the unattended installation through a device's
// kit management panel.

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

class DeviceMediator;
class KitManagementPanel;

// One row per kit file: a check box and the devices that may take it.
class KitInstallConfigDialog : public QDialog
{
    Q_OBJECT

public:
    explicit KitInstallConfigDialog(QWidget* parent = nullptr);

    void addKitFile(const QString& kitFile, const QList<DeviceMediator*>& devices);
    // Builds the rows; call after the last addKitFile.
    void setupUI();
    // The device chosen for the kit file, null when it was left out or had none.
    DeviceMediator* target(const QString& kitFile) const;
    QStringList kitFiles() const { return m_kitFiles; }

private slots:
    void onAccepted();

private:
    QStringList m_kitFiles;
    QHash<QString, QList<DeviceMediator*>> m_devices;
    QHash<QString, DeviceMediator*> m_targets;
};

// Installs a list of kit files on one device: the hosted kit management
// panel reads the device's application, the kits are marked in its tree and
// the panel's save writes them and restarts the application.
class AutoKitInstallDialog : public QDialog
{
    Q_OBJECT

public:
    AutoKitInstallDialog(QObject* sedonaData, const QStringList& kitFiles, const QString& title,
                         QWidget* parent = nullptr);

    KitManagementPanel* panel() const { return m_panel; }
    // The kit files the last installation could not find in the data folder.
    QStringList skippedKitFiles() const { return m_skipped; }

signals:
    void appRestarting();
    void updateStatusMessage(QString msg, int timeout = 0);

protected slots:
    void onSaxReady(bool isOk);

private:
    bool installKitFile(const QString& kitFile);

    QPointer<QObject> m_sedonaData;
    QStringList m_kitFiles;
    QStringList m_skipped;
    KitManagementPanel* m_panel = nullptr;
};
