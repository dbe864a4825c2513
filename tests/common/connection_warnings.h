#pragma once

// Makes Qt's warnings of a connection or call that failed at run time (a
// method, signal or slot looked up by a name that is not there, an argument
// type that cannot be queued) fail the test function that is running.

#include <QRegularExpression>
#include <QTest>

inline void failOnConnectionWarnings()
{
    if (!QTest::currentTestFunction())
        return;
    for (const char* text : {"No such method", "No such signal", "No such slot", "Cannot queue arguments",
                             "QObject::connect", "QMetaObject::invokeMethod", "QMetaMethod::invoke"})
        QTest::failOnWarning(QRegularExpression(QRegularExpression::escape(QLatin1String(text))));
}
