#pragma once

#include <QtGlobal>

// The DASP tuning settings of the group "Communication/Sox". Keys are matched
// without regard to case; a value that is no number, is zero or is negative
// gives the default, and a value too large for its field is cut to the largest.
struct DaspSettings
{
    static constexpr quint32 DefaultReceiveTimeOut = 30000;
    static constexpr quint16 DefaultSendTimeOut = 4000;
    static constexpr quint16 DefaultSendRetryTimes = 5;

    quint32 receiveTimeOut = DefaultReceiveTimeOut; // ms
    quint16 sendTimeOut = DefaultSendTimeOut;       // ms
    quint16 sendRetryTimes = DefaultSendRetryTimes;

    // Reads the group through a default-constructed QSettings.
    static DaspSettings load();
};
