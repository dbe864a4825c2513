#pragma once

// Constants of the build, shared by the start-up log line, the window title
// and the About box.
namespace BuildInfo {
extern const char* const ProductName;     // "Zel Tools"
extern const char* const ProductWord;     // "Zel"
extern const char* const Version;         // "3.2.71"
extern const char* const BuildTypeSuffix; // " (DEVELOPMENT)", with its leading blank
extern const char* const BuildTimestamp;  // yyyy-MM-dd_hh:mm:ss, the moment of the build
} // namespace BuildInfo
