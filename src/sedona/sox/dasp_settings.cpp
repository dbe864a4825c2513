/*
 * Turns stored tuning values into a DaspSettings: each number is read at 64-bit width, with 0
 * standing for no usable value, and is narrowed to its field only afterwards, so a default
 * survives wherever nothing valid was stored.
 */
#include "dasp_settings.h"

#include "logger.h"

#include <QSettings>

namespace {

// The value of a key of the current group, the key's name compared without
// regard to case; 0 when absent or not a positive number.
quint64 readNumber(const QSettings& settings, const QString& key)
{
    const QStringList keys = settings.childKeys();
    for (const QString& k : keys) {
        if (k.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const QString text = settings.value(k).toString().trimmed();
        const qulonglong value = text.toULongLong(&ok);
        if (!ok) {
            // The search ends here, so a second key differing only in case is not tried.
            LOG_WARN() << "ignore setting that is not a number: " << k;
            return 0;
        }
        return value;
    }
    return 0;
}

} // namespace

DaspSettings DaspSettings::load()
{
    DaspSettings s;
    QSettings settings;
    settings.beginGroup(QStringLiteral("Communication/Sox"));
    const quint64 receive = readNumber(settings, QStringLiteral("receiveTimeOut"));
    const quint64 send = readNumber(settings, QStringLiteral("sendTimeOut"));
    const quint64 retries = readNumber(settings, QStringLiteral("sendRetryTimes"));
    settings.endGroup();
    if (receive)
        s.receiveTimeOut = quint32(qMin<quint64>(receive, 0xFFFFFFFFu));
    // Limiting comes before the cast: 70000 becomes 65535, where a bare quint16 cast would wrap it
    // to 4464.
    if (send)
        s.sendTimeOut = quint16(qMin<quint64>(send, 0xFFFF));
    if (retries)
        s.sendRetryTimes = quint16(qMin<quint64>(retries, 0xFFFF));
    return s;
}
