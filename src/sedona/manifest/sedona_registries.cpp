/*
 * Registers one Qt post routine, however often ensureCleanup is called, which destroys the
 * manifest, platform and kit databases in that order.
 */
#include "sedona_registries.h"

#include <QCoreApplication>

#include <mutex>

static void deleteSedonaRegistries()
{
    SedonaRegistries::deleteAll();
}

void SedonaRegistries::ensureCleanup()
{
    static std::once_flag once;
    std::call_once(once, [] { qAddPostRoutine(deleteSedonaRegistries); });
}

void SedonaRegistries::deleteAll()
{
    deleteManifestDBs();
    deletePlatformDBs();
    deleteKitDBs();
}
