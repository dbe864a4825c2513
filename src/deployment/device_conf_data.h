/*
 * Keeps a controller's configuration as named values, refilled by each parseData() call and read
 * through typed getters.
 */
#pragma once

#include <QHash>
#include <QObject>
#include <QVariant>

struct cJSON;

// The controller's configuration values sent with its backup list.
class DeviceConfData : public QObject
{
    Q_OBJECT
public:
    explicit DeviceConfData(QObject* parent = nullptr);

    bool parseData(cJSON* node, QString* error);
    bool hasSdcard() const;
    QString platformName() const;
    QString sdcardBackupFtpPath() const;
    QString sdcardFtpPath() const;
    QHash<QString, QVariant> values() const { return m_values; }

private:
    // Holds int for JSON booleans, double for numbers and QString for texts.
    QHash<QString, QVariant> m_values;
};
