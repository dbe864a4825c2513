/*
 * Fetches the configuration file through the commander's file transfer and turns its text into
 * pairs for the device data. start() only begins the transfer; the outcome arrives later in
 * onDeviceConfigDownloadDone(), which parses the buffer and emits dataLoaded. When start() returns
 * false, no transfer was begun and no signal follows.
 */
#include "device_config_loader.h"

#include "isedona_data.h"
#include "isox_commander.h"

#include "logger.h"

const char* const DeviceConfigLoader::RemoteFileName = "ondrix.config";

DeviceConfigLoader::DeviceConfigLoader(ISedonaData* data, QObject* parent)
    : QObject(parent)
    , m_data(data)
{
}

DeviceConfigLoader::~DeviceConfigLoader()
{
    LOG_TRACE() << "destructor";
}

bool DeviceConfigLoader::start()
{
    if (!m_data) {
        LOG_WARN() << "invalid pointer to SedonaData, give up device config loading";
        return false;
    }
    ISoxCommander* commander = m_data->commander();
    if (!commander) {
        LOG_WARN() << "invalid pointer to SoxCommander, give up device config loading";
        return false;
    }
    IFileTransfer* transfer = commander->createFileTransfer(QString(), QString::fromLatin1(RemoteFileName));
    if (!transfer) {
        LOG_WARN() << "can not create FileTransfer instance";
        return false;
    }
    // Connected before get(), so that an end reported during that call is not missed.
    connect(transfer, &IFileTransfer::transferDone, this, &DeviceConfigLoader::onDeviceConfigDownloadDone);
    transfer->get();
    return true;
}

void DeviceConfigLoader::onDeviceConfigDownloadDone(QByteArray buffer, bool transferCompleted)
{
    if (!transferCompleted) {
        LOG_WARN() << "device config transfer is not complete yet";
        emit dataLoaded(false);
        return;
    }
    // Only the bytes before the first NUL are parsed.
    const int nul = buffer.indexOf('\0');
    if (nul >= 0)
        buffer.truncate(nul);
    loadDeviceConfig(QString::fromLatin1(buffer));
    emit dataLoaded(true);
}

QHash<QString, QString> DeviceConfigLoader::parseDeviceConfig(const QString& text)
{
    QHash<QString, QString> config;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // The first colon splits the line, so "a: b:c" gives "a" and "b:c". Lines with no name or
        // nothing after the colon are skipped, and a repeated name keeps its last value.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0 || colon == line.size() - 1)
            continue;
        config.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return config;
}

void DeviceConfigLoader::loadDeviceConfig(const QString& text)
{
    if (text.isEmpty()) {
        LOG_WARN() << "device config is empty or does not exist";
        return;
    }
    const QHash<QString, QString> config = parseDeviceConfig(text);
    // The device data may have been destroyed while the transfer ran, which leaves the QPointer
    // null.
    if (m_data)
        m_data->setDeviceConfig(config);
}
