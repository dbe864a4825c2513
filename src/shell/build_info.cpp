/*
 * Defines the build constants in one place; a build that sets ZEL_BUILD_TIMESTAMP itself overrides
 * the fallback time given here.
 */
#include "build_info.h"

#ifndef ZEL_BUILD_TIMESTAMP
#define ZEL_BUILD_TIMESTAMP "2024-09-25_14:56:49"
#endif

namespace BuildInfo {
const char* const ProductName = "Zel Tools";
const char* const ProductWord = "Zel";
const char* const Version = "3.2.71";
const char* const BuildTypeSuffix = " (DEVELOPMENT)";
const char* const BuildTimestamp = ZEL_BUILD_TIMESTAMP;
} // namespace BuildInfo
