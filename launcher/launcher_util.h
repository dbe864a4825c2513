// Pure helpers of the Sedona home launcher: no I/O, no JNI, so that they can
// be checked on their own.
#pragma once

#include <string>

namespace launcher {

// The Sedona home of a launcher binary: its path less the last two
// components (".../home/bin/launcher" -> ".../home"). Only '/' separates.
// A home that would be empty (a launcher in "/" or "/bin") is "/".
std::string sedonaHomeFromExePath(const std::string &exePath);

// "--v" exactly: switches the trace on (and is not passed on).
bool isTraceSwitch(const char *arg);

// Arguments not passed to the Java main method: "--v", and every argument of
// three characters or more that begins with "--D".
bool isDroppedArgument(const char *arg);

// Decodes UTF-8 into UTF-16 for a Java string. Bytes that do not form a valid
// UTF-8 sequence (stray or truncated sequences, overlong forms, surrogates,
// values above U+10FFFF) each become U+FFFD; characters above U+FFFF become
// surrogate pairs.
std::u16string utf8ToUtf16(const std::string &utf8);

// The Java home of a java binary (".../jdk/bin/java" -> ".../jdk"); empty when
// the path has fewer than two components.
std::string javaHomeFromJavaBinary(const std::string &javaBinary);

// The JVM library of a Java home: "<home>/lib/server/libjvm.so".
std::string jvmLibraryOfJavaHome(const std::string &javaHome);

// The two JVM options of a Sedona home, in this order: the class path of its
// three jars ("-Djava.class.path=<home>/lib/sedona.jar:<home>/lib/sedonac.jar:
// <home>/lib/sedonacert.jar") and "-Dsedona.home=<home>".
std::string classPathOption(const std::string &sedonaHome);
std::string sedonaHomeOption(const std::string &sedonaHome);

} // namespace launcher
