#include "crash_handler.h"

#include <QDir>
#include <QMutex>
#include <QUuid>

#include <atomic>
#include <memory>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <unistd.h>

namespace {

// Everything the signal handler reads is prepared at installation.
constexpr size_t kPathMax = 4096;
char g_reportPath[kPathMax];          // "<folder>/<id>.dmp"
char g_fallbackPath[kPathMax];        // "<folder>/<id>-" (the pid follows)
std::atomic<bool> g_installed{false};
std::atomic<int> g_inHandler{0};
QString g_folder;

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Async-signal-safe output helpers.
void writeText(int fd, const char* text)
{
    size_t len = std::strlen(text);
    while (len > 0) {
        const ssize_t n = ::write(fd, text, len);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        text += n;
        len -= static_cast<size_t>(n);
    }
}

void formatUnsigned(char* out, unsigned long long value, unsigned base, const char* prefix)
{
    char digits[32];
    int n = 0;
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value && n < 31);
    size_t pos = 0;
    for (const char* p = prefix; *p; ++p)
        out[pos++] = *p;
    while (n > 0)
        out[pos++] = digits[--n];
    out[pos] = '\0';
}

void writeNumber(int fd, unsigned long long value, unsigned base = 10)
{
    char buffer[48];
    formatUnsigned(buffer, value, base, base == 16 ? "0x" : "");
    writeText(fd, buffer);
}

int openReport()
{
    int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST)
        return fd;
    // The id is taken (a child of this process crashed before): add the pid.
    char path[kPathMax];
    const size_t len = std::strlen(g_fallbackPath);
    if (len + 32 >= kPathMax)
        return -1;
    std::memcpy(path, g_fallbackPath, len);
    formatUnsigned(path + len, static_cast<unsigned long long>(::getpid()), 10, "");
    std::strcat(path, ".dmp");
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

void onFatalSignal(int sig, siginfo_t* info, void*)
{
    // A fault inside the handler goes straight to the default action.
    if (g_inHandler.fetch_add(1) == 0) {
        const int fd = openReport();
        if (fd >= 0) {
            writeText(fd, "Zel Tools crash report\nsignal: ");
            writeNumber(fd, static_cast<unsigned>(sig));
            writeText(fd, " (");
            writeText(fd, signalName(sig));
            writeText(fd, ")\naddress: ");
            writeNumber(fd, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
            writeText(fd, "\npid: ");
            writeNumber(fd, static_cast<unsigned long long>(::getpid()));
            writeText(fd, "\nbacktrace:\n");
            void* frames[64];
            const int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
    }
    // Let the process die of the same signal.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// Every thread needs an alternate stack of its own for the handler to run on
// after a stack overflow: sigaltstack holds per thread. Threads started once
// the handler is installed get one at their start (below) unless they have
// one already; it is given back when the thread ends.
constexpr size_t kAltStackSize = 64 * 1024;

struct ThreadAltStack
{
    void* memory = nullptr;
    ~ThreadAltStack()
    {
        if (!memory)
            return;
        stack_t ss;
        std::memset(&ss, 0, sizeof ss);
        ss.ss_flags = SS_DISABLE;
        ::sigaltstack(&ss, nullptr);
        std::free(memory);
    }
};
thread_local ThreadAltStack t_altStack;

void ensureAltStack()
{
    stack_t current;
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;
    void* memory = std::malloc(kAltStackSize);
    if (!memory)
        return;
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = memory;
    ss.ss_size = kAltStackSize;
    if (::sigaltstack(&ss, nullptr) != 0) {
        std::free(memory);
        return;
    }
    t_altStack.memory = memory;
}

struct ThreadStart
{
    void* (*routine)(void*);
    void* arg;
};

void* startThread(void* startData)
{
    const ThreadStart start = *static_cast<ThreadStart*>(startData);
    delete static_cast<ThreadStart*>(startData);
    if (g_installed.load())
        ensureAltStack();
    return start.routine(start.arg);
}

QMutex& installMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

// Thread creation of the whole process (Qt's threads, thread pools and
// std::thread alike) passes here, so that each new thread sets up its
// alternate stack first. Creation itself goes on to the next definition: the
// address sanitizer's, when the build has one, else the C library's. Where
// this is a shared library and the sanitizer's definition in the program comes
// first, the sanitizer calls this one as the "real" function: it goes on to
// the C library's then, or the two would call each other without end.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = [] {
        // Whether the first definition is this one: of the same binary as a
        // function of this file that nothing else can stand in for.
        Dl_info first;
        Dl_info self;
        const bool thisFirst = ::dladdr(::dlsym(RTLD_DEFAULT, "pthread_create"), &first) != 0
            && ::dladdr(reinterpret_cast<void*>(&startThread), &self) != 0 && first.dli_fbase == self.dli_fbase;
        if (__interceptor_pthread_create && thisFirst)
            return Create(&__interceptor_pthread_create);
        return reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    }();
    if (!next)
        return EAGAIN;
    auto* start = new (std::nothrow) ThreadStart{routine, arg};
    if (!start)
        return next(thread, attr, routine, arg);
    const int result = next(thread, attr, &startThread, start);
    if (result != 0)
        delete start;
    return result;
}

CrashHandler* CrashHandler::instance()
{
    static CrashHandler handler;
    return &handler;
}

void CrashHandler::initCrashHandler(const QString& dumpFolder)
{
    QMutexLocker lock(&installMutex());
    if (g_installed.load())
        return;

    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString folder = QDir(dumpFolder).absolutePath();
    const QByteArray report = QDir(folder).filePath(id + QStringLiteral(".dmp")).toLocal8Bit();
    const QByteArray fallback = QDir(folder).filePath(id + QLatin1Char('-')).toLocal8Bit();
    if (static_cast<size_t>(report.size()) + 32 >= kPathMax)
        return;
    std::memcpy(g_reportPath, report.constData(), static_cast<size_t>(report.size()) + 1);
    std::memcpy(g_fallbackPath, fallback.constData(), static_cast<size_t>(fallback.size()) + 1);
    g_folder = folder;

    // The first back trace loads what backtrace() needs, outside any handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);

    // An alternate stack, so that a stack overflow can still be reported.
    static std::unique_ptr<char[]> altStack;
    const size_t altSize = 64 * 1024;
    altStack.reset(new char[altSize]);
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = altStack.get();
    ss.ss_size = altSize;
    ::sigaltstack(&ss, nullptr);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    g_installed.store(true);
}

bool CrashHandler::isInstalled() const
{
    return g_installed.load();
}

QString CrashHandler::dumpFolder() const
{
    QMutexLocker lock(&installMutex());
    return g_folder;
}
