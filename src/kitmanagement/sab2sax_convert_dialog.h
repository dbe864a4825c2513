#pragma once

// Converts one Sedona application file between its binary form (.sab) and
// its XML form (.sax) with the compiler of a chosen data folder.

#include "kit_management_flow.h"

#include <QDialog>
#include <QPointer>

class DataFolderChooser;
class QLineEdit;

class Sab2SaxConvertDialog : public QDialog, public IDeviceContext
{
    Q_OBJECT

public:
    // deviceData: the device data of the device shown now, or null.
    explicit Sab2SaxConvertDialog(QObject* deviceData, QWidget* parent = nullptr);
    ~Sab2SaxConvertDialog() override;

    DataFolderChooser* dataFolderChooser() const { return m_dataFolderChooser; }
    QString convertedFilePath() const { return m_convertedFilePath; }
    SabSaxConvertFlow* flow() const { return m_flow; }

    // IDeviceContext
    SedonaProxy* sedonaProxy() override;
    SoxCommander* commander() override;
    QList<KitPart*> kits() override { return {}; }
    QDir binDir() override;
    Sax* sax() override { return nullptr; }
    QWidget* widget() override { return this; }
    void notifyAppRestarting() override {}
    void postStatusMessage(const QString&, int) override {}

signals:
    // A data folder was added to the stored list from this dialog.
    void dataFoldersChanged();

public slots:
    void onChooseFile();
    void doConvert();
    void onFileConverted(const QString& convertedFilePath);
    void onOpenFileFolder();

private:
    QPointer<QObject> m_deviceData;
    DataFolderChooser* m_dataFolderChooser = nullptr;
    SabSaxConvertFlow* m_flow = nullptr;
    QString m_convertedFilePath;
};
