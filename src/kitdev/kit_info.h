#pragma once

#include <QString>

// One kit project: the kit's source folder and the Sedona data folder it is built with.
struct KitInfo
{
    QString srcDir;
    QString dataDir;

    bool operator==(const KitInfo& other) const { return srcDir == other.srcDir && dataDir == other.dataDir; }
};
