#pragma once

// The kit, manifest and platform databases are process-wide, one per data
// folder. They are destroyed together when the application object goes:
// manifest databases first, since their manifests refer to the kit databases.
struct SedonaRegistries
{
    static void ensureCleanup();
    static void deleteAll();
    static void deleteKitDBs();
    static void deleteManifestDBs();
    static void deletePlatformDBs();
};
