// launcher: starts the Java Sedona VM of the Sedona home it sits in.
//
// The binary lives in "<home>/bin". It finds the JVM library of a Java
// runtime, loads it with dlopen, creates a VM whose class path holds the
// home's three jars and calls the static main(String[]) of "sedona/vm/Jsvm"
// with the arguments it keeps. All output (trace and errors) goes to standard
// output; the first failed step ends the program with exit code -1.

#include "launcher_util.h"

#include <jni.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kVersion[] = "16-Jun-09";
const char kMainClass[] = "sedona/vm/Jsvm";
const char kDefaultJavaHome[] = "/usr/lib/jvm/default-java";

using CreateJavaVmFn = jint(JNICALL *)(JavaVM **, void **, void *);

// State of one run; it lives until the process exits.
struct Launcher
{
    int argc = 0;
    char **argv = nullptr;
    bool trace = false;
    std::string sedonaHome;
    std::vector<const char *> sedonaArgs;
    std::string jvmPath;
    std::vector<std::string> options;
    JavaVM *vm = nullptr;
    JNIEnv *env = nullptr;
};

Launcher g;

void tracef(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void tracef(const char *fmt, ...)
{
    if (!g.trace)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
}

bool fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
bool fail(const char *fmt, ...)
{
    std::fputs("ERROR: ", stdout);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fputs("\n", stdout);
    return false;
}

bool isRegularFile(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The full path of this executable, links resolved. The buffer grows until
// the whole path fits (bounded, far beyond any real path length).
bool ownExecutablePath(std::string &out)
{
    std::vector<char> buf(256);
    while (buf.size() <= (1u << 20)) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) < buf.size()) {
            out.assign(buf.data(), static_cast<size_t>(n));
            return true;
        }
        buf.resize(buf.size() * 2);
    }
    errno = ENAMETOOLONG;
    return false;
}

// The first executable "java" on PATH, links resolved; empty when none.
std::string javaOnPath()
{
    const char *path = std::getenv("PATH");
    if (!path)
        return {};
    const std::string paths(path);
    size_t start = 0;
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos)
            end = paths.size();
        std::string dir = paths.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/java";
        if (isRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) {
            if (char *resolved = ::realpath(candidate.c_str(), nullptr)) {
                std::string result(resolved);
                std::free(resolved);
                return result;
            }
        }
        start = end + 1;
    }
    return {};
}

bool init()
{
    g.trace = std::getenv("sedona_launcher_debug") != nullptr;
    for (int i = 1; i < g.argc; ++i) {
        if (launcher::isTraceSwitch(g.argv[i]))
            g.trace = true;
    }

    tracef("-- launcher version %s\n", kVersion);
    for (int i = 0; i < g.argc; ++i)
        tracef("--   args[%d] = \"%s\"\n", i, g.argv[i]);
    tracef("-- init\n");

    std::string exePath;
    if (!ownExecutablePath(exePath))
        return fail("Cannot read /proc/self/exe: %s", std::strerror(errno));
    g.sedonaHome = launcher::sedonaHomeFromExePath(exePath);
    tracef("--   sedonaHome = %s\n", g.sedonaHome.c_str());
    return true;
}

bool parseArgs()
{
    tracef("-- parseArgs\n");
    for (int i = 1; i < g.argc; ++i) {
        if (!launcher::isDroppedArgument(g.argv[i]))
            g.sedonaArgs.push_back(g.argv[i]);
    }
    tracef("--   sedonaArgs (%d)\n", static_cast<int>(g.sedonaArgs.size()));
    for (size_t i = 0; i < g.sedonaArgs.size(); ++i)
        tracef("--     [%d] %s\n", static_cast<int>(i), g.sedonaArgs[i]);
    return true;
}

// The JVM library of the first Java runtime found: JAVA_HOME, then "java" on
// PATH (links resolved), then the system's default Java home.
bool findJvmPath()
{
    tracef("-- findJvmPath\n");

    auto probe = [](const char *source, const std::string &javaHome) {
        if (javaHome.empty())
            return false;
        const std::string lib = launcher::jvmLibraryOfJavaHome(javaHome);
        const bool found = isRegularFile(lib);
        tracef("--   %s: %s%s\n", source, lib.c_str(), found ? "" : " (not found)");
        if (found)
            g.jvmPath = lib;
        return found;
    };

    const char *javaHome = std::getenv("JAVA_HOME");
    if (javaHome && *javaHome) {
        if (probe("JAVA_HOME", javaHome))
            return true;
    } else {
        tracef("--   JAVA_HOME: not set\n");
    }

    const std::string java = javaOnPath();
    if (java.empty())
        tracef("--   PATH: no java\n");
    else if (probe(("PATH " + java).c_str(), launcher::javaHomeFromJavaBinary(java)))
        return true;

    if (probe("default", kDefaultJavaHome))
        return true;

    return fail("Cannot find Java runtime: no lib/server/libjvm.so under JAVA_HOME, java on PATH or %s",
                kDefaultJavaHome);
}

bool initOptions()
{
    tracef("-- initOptions\n");
    g.options.push_back(launcher::classPathOption(g.sedonaHome));
    g.options.push_back(launcher::sedonaHomeOption(g.sedonaHome));
    tracef("--   options:\n");
    for (const auto &option : g.options)
        tracef("--     %s\n", option.c_str());
    return true;
}

bool loadJava()
{
    tracef("-- loadJava\n");
    tracef("--   load %s...\n", g.jvmPath.c_str());
    void *lib = ::dlopen(g.jvmPath.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        const char *why = ::dlerror();
        tracef("--   %s\n", why ? why : "unknown dlopen failure");
        return fail("Cannot load library: %s", g.jvmPath.c_str());
    }

    tracef("--   query procedure...\n");
    ::dlerror();
    void *sym = ::dlsym(lib, "JNI_CreateJavaVM");
    if (!sym)
        return fail("Cannot find JNI_CreateJavaVM in %s", g.jvmPath.c_str());
    CreateJavaVmFn createJavaVm = nullptr;
    static_assert(sizeof(createJavaVm) == sizeof(sym), "function and object pointers differ");
    std::memcpy(&createJavaVm, &sym, sizeof(sym));

    std::vector<JavaVMOption> options(g.options.size());
    for (size_t i = 0; i < g.options.size(); ++i) {
        options[i].optionString = const_cast<char *>(g.options[i].c_str());
        options[i].extraInfo = nullptr;
    }
    JavaVMInitArgs vmArgs;
    vmArgs.version = JNI_VERSION_1_2;
    vmArgs.nOptions = static_cast<jint>(options.size());
    vmArgs.options = options.data();
    vmArgs.ignoreUnrecognized = JNI_TRUE;

    tracef("--   create java vm...\n");
    std::fflush(stdout); // the VM writes to the same descriptor
    void *env = nullptr;
    const jint rc = createJavaVm(&g.vm, &env, &vmArgs);
    if (rc < 0 || !g.vm || !env)
        return fail("Cannot launch Java VM");
    g.env = static_cast<JNIEnv *>(env);
    return true;
}

// Clears a pending Java exception; with the trace on, Java first prints it
// (on standard error) so that the reason of a failed look-up is visible.
void describeException()
{
    if (g.trace && g.env->ExceptionCheck()) {
        g.env->ExceptionDescribe();
        std::fflush(stderr);
    }
    g.env->ExceptionClear();
}

bool runJavaMain()
{
    JNIEnv *env = g.env;
    tracef("-- runJavaMain...\n");
    tracef("--   find class %s...\n", kMainClass);
    jclass cls = env->FindClass(kMainClass);
    if (!cls) {
        describeException();
        return fail("Cannot find Java main %s", kMainClass);
    }

    tracef("--   find method %s.main(String[])...\n", kMainClass);
    jmethodID mainMethod = env->GetStaticMethodID(cls, "main", "([Ljava/lang/String;)V");
    if (!mainMethod) {
        describeException();
        return fail("Cannot find %s.main(String[])", kMainClass);
    }

    tracef("--   c args to java args...\n");
    jclass stringClass = env->FindClass("java/lang/String");
    jstring empty = stringClass ? env->NewStringUTF("") : nullptr;
    jobjectArray args = empty ? env->NewObjectArray(static_cast<jsize>(g.sedonaArgs.size()), stringClass, empty)
                              : nullptr;
    for (size_t i = 0; args && i < g.sedonaArgs.size(); ++i) {
        // Arguments are UTF-8; Java strings are UTF-16 (NewStringUTF would
        // take modified UTF-8 and garble characters outside the BMP).
        const std::u16string text = launcher::utf8ToUtf16(g.sedonaArgs[i]);
        jstring s = env->NewString(reinterpret_cast<const jchar *>(text.data()), static_cast<jsize>(text.size()));
        if (!s) {
            args = nullptr;
            break;
        }
        env->SetObjectArrayElement(args, static_cast<jsize>(i), s);
        env->DeleteLocalRef(s);
    }
    if (!args) {
        describeException();
        return fail("Cannot pass the arguments to %s.main(String[])", kMainClass);
    }

    std::fflush(stdout);
    env->CallStaticVoidMethod(cls, mainMethod, args);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe(); // the Java stack trace, on standard error
        std::fflush(stderr);
        return fail("Java main %s ended with an exception", kMainClass);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Line-buffered even into a pipe, so our lines and the VM's own output
    // keep their order.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    g.argc = argc;
    g.argv = argv;

    const bool ok = init() && parseArgs() && findJvmPath() && initOptions() && loadJava() && runJavaMain();
    std::fflush(stdout);
    // The VM is not destroyed: threads the Java code left running end with
    // the process.
    return ok ? 0 : -1;
}
