#pragma once

#include <QString>

// Writes a text crash report "<id>.dmp" (signal, fault address, back trace)
// into a folder when the process dies of a fatal signal, then lets the
// process die. The handler runs on an alternate stack and uses only
// async-signal-safe calls.
class CrashHandler
{
public:
    static CrashHandler* instance();

    // Installs the handler for reports in the folder; later calls do nothing.
    void initCrashHandler(const QString& dumpFolder);

    bool isInstalled() const;
    QString dumpFolder() const;

private:
    CrashHandler() = default;
    ~CrashHandler() = default;
    CrashHandler(const CrashHandler&) = delete;
    CrashHandler& operator=(const CrashHandler&) = delete;
};
