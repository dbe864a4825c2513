#pragma once

// The program's start-up and shutdown: `zelMain` is the whole of `main`.

#include <QString>

class QLockFile;

// Sets the organisation and application names and the INI store in the
// application folder; on the first run seeds the settings folder from
// "data/default_config/Common". Called once, before any settings object.
void initSettings();

// Rebuilds the stored list of Sedona data folders: drops the folders that are
// gone and appends the subfolders of "SedonaDataFolders" not yet listed.
void refreshDataFolders();

// The single-instance guard: a lock file in the application folder. A lock
// left by a process that has died is taken over.
class SingleInstanceGuard
{
public:
    SingleInstanceGuard();
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // False when another running instance holds the guard.
    bool acquire();
    void release();

private:
    QLockFile* m_lock = nullptr;
};

// The web engine's sandbox refuses to run as root and the engine then ends
// the program. Running as root, and unless the environment already says how
// to run it, the engine is told to start without its sandbox (the standard
// remedy, QTWEBENGINE_DISABLE_SANDBOX). Answers whether it was; called
// before the application object is made.
bool disableWebEngineSandboxForRoot(bool runningAsRoot);

// Runs the program: returns 1 when another instance runs, else the result of
// the event loop.
int zelMain(int argc, char* argv[]);
