#pragma once

// Makes Qt's warnings of QString::arg() (a replacement holding a marker with
// non-ASCII digits, a marker missing for an argument) fail the test function
// that is running: given text must never be read again as markers.

#include <QRegularExpression>
#include <QTest>

inline void failOnArgWarnings()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^QString::arg")));
}
