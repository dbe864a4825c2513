/*
 * Turns paths and arguments into what is needed to start a Java program: folders, JVM options and
 * UTF-16 text. The folder functions cut components off a path as plain text and never look at the
 * disk. A home found this way can go on to the option builders, which share one joining helper so
 * that a root home gives well-formed paths.
 */
#include "launcher_util.h"

#include <cstring>

namespace launcher {

namespace {

// Drops the last component: cuts at the last '/', leaving "" for "/x".
// A path without '/' is left as it is.
std::string dropLastComponent(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;
    return path.substr(0, slash);
}

} // namespace

std::string sedonaHomeFromExePath(const std::string &exePath)
{
    // "/opt/sedona/bin/launcher" becomes "/opt/sedona/bin", then "/opt/sedona". "/launcher"
    // becomes empty at the first cut and stays so, hence the test below.
    std::string home = dropLastComponent(dropLastComponent(exePath));
    if (home.empty())
        home = "/";
    return home;
}

bool isTraceSwitch(const char *arg)
{
    return std::strcmp(arg, "--v") == 0;
}

bool isDroppedArgument(const char *arg)
{
    // The length test comes first, so that reading arg[2] below stays within the text; a bare "--"
    // is kept.
    if (std::strlen(arg) < 3 || arg[0] != '-' || arg[1] != '-')
        return false;
    return isTraceSwitch(arg) || arg[2] == 'D';
}

std::u16string utf8ToUtf16(const std::string &utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    const auto *s = reinterpret_cast<const unsigned char *>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if ((lead & 0xE0) == 0xC0) {
            len = 2; cp = lead & 0x1F; min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            len = 3; cp = lead & 0x0F; min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            len = 4; cp = lead & 0x07; min = 0x10000;
        }
        // The whole sequence must fit before any continuation byte is read, which keeps s[i + k]
        // inside the input.
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // min is the smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(u'\uFFFD');
            // Only one byte is skipped, so a valid character right after a broken lead byte is
            // still decoded.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper ten bits 0x3D give D83D, the lower ten 0x200 give
            // DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string javaHomeFromJavaBinary(const std::string &javaBinary)
{
    const auto last = javaBinary.rfind('/');
    if (last == std::string::npos || last == 0)
        return {};
    const auto binDir = javaBinary.substr(0, last);
    const auto prev = binDir.rfind('/');
    if (prev == std::string::npos)
        return {};
    return prev == 0 ? std::string("/") : binDir.substr(0, prev);
}

namespace {

// "<dir>/<name>" without doubling the slash of the root folder.
std::string underFolder(const std::string &dir, const char *name)
{
    // For "/" the base becomes empty, so the result starts with a single slash.
    std::string base = dir;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/" + name;
}

} // namespace

std::string classPathOption(const std::string &sedonaHome)
{
    return "-Djava.class.path=" + underFolder(sedonaHome, "lib/sedona.jar") + ":"
           + underFolder(sedonaHome, "lib/sedonac.jar") + ":"
           + underFolder(sedonaHome, "lib/sedonacert.jar");
}

std::string sedonaHomeOption(const std::string &sedonaHome)
{
    return "-Dsedona.home=" + sedonaHome;
}

std::string jvmLibraryOfJavaHome(const std::string &javaHome)
{
    return underFolder(javaHome, "lib/server/libjvm.so");
}

} // namespace launcher
