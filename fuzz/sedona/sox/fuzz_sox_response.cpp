// Feeds arbitrary bytes to the SOX reply decoders, as the commander hands
// them out by their command letter, against device data with a schema.
#include "sox_response.h"

#include "icomponent.h"
#include "logger.h"
#include "manifest/kit_part.h"
#include "sedona_data.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdint>
#include <cstdlib>

namespace {
// The kits of the simulator's default application, in the order the
// simulator (as every controller) reports them.
QList<KitPart> simulatorKits()
{
    return {KitPart(QStringLiteral("sys"), 0x9e2f289b, QString()),
            KitPart(QStringLiteral("func"), 0xe67e1b43, QString()),
            KitPart(QStringLiteral("logic"), 0x9ebfe6f2, QString()),
            KitPart(QStringLiteral("math"), 0x781db6f9, QString()),
            KitPart(QStringLiteral("platSimvex"), 0xee0711e6, QString()),
            KitPart(QStringLiteral("sox"), 0xfb0ff88b, QString()),
            KitPart(QStringLiteral("types"), 0xee453d23, QString())};
}

SedonaData* deviceData()
{
    static int argc = 1;
    static char name[] = "fuzz_sox_response";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static SedonaData* data = [] {
        Logging::Logger::instance().setLoggingLevel(Logging::FatalLevel);
        auto* d = new SedonaData(nullptr);
        d->setSedonaDataDir(QDir(QStringLiteral(ZEL_APP_DIR "/sedona")));
        QEventLoop loop;
        QObject::connect(d, &ISedonaData::manifestDBReady, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        d->loadManifestDB();
        loop.exec();
        d->setKits(simulatorKits());
        if (!d->buildSchema())
            abort();
        return d;
    }();
    return data;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    SedonaData* data = deviceData();
    const QByteArray payload(reinterpret_cast<const char*>(bytes), int(size));
    if (payload.size() < 2)
        return 0;
    switch (payload.at(0)) {
    case 'C':
    case 'e':
        SoxReadCompResponse(data).decode(payload);
        break;
    case 'R':
        SoxReadPropResponse(data).decode(payload);
        break;
    case 'V':
        SoxVersionResponse(data).decode(payload);
        break;
    case 'Y':
        SoxVersionMoreResponse(data).decode(payload);
        break;
    case 'X': {
        SoxXResponse response(data);
        response.decode(payload);
        break;
    }
    default:
        SoxResponse(data).decode(payload);
        break;
    }
    // Keep the cache bounded and the schema's kit list intact for the next run.
    const QList<quint16> ids = data->components();
    if (ids.size() > 64)
        data->removeComponents(ids);
    if (data->kits().size() != simulatorKits().size())
        data->setKits(simulatorKits());
    return 0;
}
