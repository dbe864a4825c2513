#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class ISedonaData;

// Downloads the controller's configuration file "ondrix.config" (name: value
// lines) and hands its pairs to the device data.
class DeviceConfigLoader : public QObject
{
    Q_OBJECT

public:
    DeviceConfigLoader(ISedonaData* data, QObject* parent = nullptr);
    ~DeviceConfigLoader() override;

    // Starts the download; false when it could not be started.
    bool start();

    // Parses the text and stores its pairs in the device data.
    void loadDeviceConfig(const QString& text);

    // The name/value pairs of a configuration text.
    static QHash<QString, QString> parseDeviceConfig(const QString& text);

    // The remote file name.
    static const char* const RemoteFileName;

public slots:
    void onDeviceConfigDownloadDone(QByteArray buffer, bool transferCompleted);

signals:
    void dataLoaded(bool success);

private:
    QPointer<ISedonaData> m_data;
};
