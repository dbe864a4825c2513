// Installs the crash handler and then dies the way the first argument says.
// Arguments: <how> <report folder> [<second folder>]
#include "crash_handler.h"

#include <QCoreApplication>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

static int recurse(volatile int* depth)
{
    volatile char pad[4096];
    pad[0] = static_cast<char>(*depth);
    ++*depth;
    return recurse(depth) + pad[0];
}

int main(int argc, char* argv[])
{
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    CrashHandler::instance()->initCrashHandler(QString::fromLocal8Bit(argv[2]));
    if (argc > 3)
        CrashHandler::instance()->initCrashHandler(QString::fromLocal8Bit(argv[3]));

    const char* how = argv[1];
    if (std::strcmp(how, "segv") == 0) {
        volatile int* p = nullptr;
        *p = 1;
    } else if (std::strcmp(how, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(how, "throw") == 0) {
        throw std::runtime_error("unhandled");
    } else if (std::strcmp(how, "overflow") == 0) {
        volatile int depth = 0;
        return recurse(&depth);
    } else if (std::strcmp(how, "thread-overflow") == 0) {
        // The overflow happens on a thread that the program started.
        QThread* thread = QThread::create([] {
            volatile int depth = 0;
            recurse(&depth);
        });
        thread->start();
        thread->wait();
        return 4;
    } else if (std::strcmp(how, "exit") == 0) {
        return 0;
    }
    return 3;
}
