/*
 * Flattens the members of a JSON object into a name-to-value table and answers questions about the
 * card and the platform from it. The getters accept numbers and texts alike, since a value keeps
 * the type it was sent with. Both card paths depend on hasSdcard().
 */
#include "device_conf_data.h"

#include "logger.h"

#include <cjson/cJSON.h>

DeviceConfData::DeviceConfData(QObject* parent)
    : QObject(parent)
{
}

bool DeviceConfData::parseData(cJSON* node, QString* error)
{
    // Cleared before the check, so a rejected node leaves an empty table, not the values of an
    // earlier call.
    m_values.clear();
    if (!node || !cJSON_IsObject(node)) {
        if (error)
            *error = QStringLiteral("deviceData node is not an object");
        return false;
    }
    for (cJSON* child = node->child; child; child = child->next) {
        if (cJSON_IsInvalid(child) || !child->string)
            continue;
        // Names and texts are UTF-8.
        const QString name = QString::fromUtf8(child->string);
        if (cJSON_IsBool(child)) {
            // Stored as 1 or 0, which hasSdcard() can then test like a number.
            m_values.insert(name, QVariant(int(cJSON_IsTrue(child) ? 1 : 0)));
        } else if (cJSON_IsNumber(child)) {
            m_values.insert(name, QVariant(child->valuedouble));
        } else if (cJSON_IsString(child)) {
            m_values.insert(name, QVariant(QString::fromUtf8(child->valuestring)));
        } else {
            // Arrays, objects and null are logged and skipped; they do not fail the parse.
            char* printed = cJSON_PrintUnformatted(child);
            LOG_WARN() << "unsupported json data type:" << (printed ? printed : "");
            cJSON_free(printed);
        }
    }
    return true;
}

bool DeviceConfData::hasSdcard() const
{
    const QVariant value = m_values.value(QStringLiteral("sdcard_exists"));
    if (!value.isValid())
        return false;
    if (value.typeId() == QMetaType::QString) {
        // Empty text, "0" and "false" in any case mean no card; any other text, such as "1", means
        // there is one.
        const QString text = value.toString();
        return !text.isEmpty() && text != QLatin1String("0") && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    return value.toDouble() != 0.0;
}

QString DeviceConfData::platformName() const
{
    const QVariant value = m_values.value(QStringLiteral("platform_name"));
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble());
    return value.toString();
}

QString DeviceConfData::sdcardBackupFtpPath() const
{
    return hasSdcard() ? m_values.value(QStringLiteral("sdcard_backup_ftp_path")).toString() : QString();
}

QString DeviceConfData::sdcardFtpPath() const
{
    return hasSdcard() ? m_values.value(QStringLiteral("sdcard_ftp_path")).toString() : QString();
}
