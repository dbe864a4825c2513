// Graphic user library packages: export of a library of 200 widgets that
// name 100 images into a ".gul" package, and its import into an empty
// application folder (the files written on a worker, the palette read
// again), each with the longest stall of the event loop.

#include "app_paths.h"
#include "bench_event_loop.h"
#include "bench_graphics_support.h"
#include "graphic_user_lib_box.h"
#include "zip_worker.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_run.h"

namespace {

// Builds a synthetic widget library in a temporary application folder, then times packing and
// unpacking it through GraphicUserLibBox. makeLibrary points the shared application folder at its
// root and writes the images and the library there. exportLibrary starts the zip and runs the
// event loop until the worker is gone; the export benchmark times it, while the import benchmark
// calls it once, untimed, to get its package. Both set the application folder before they create a
// box, and clear it after their last round.
int widgetCount() { return smoke() ? 20 : 200; }
int imageCount() { return smoke() ? 10 : 100; }

// Counts the URLs handed to it instead of showing them. QDesktopServices calls the handler by its
// name, so openUrl has to stay a slot of a Q_OBJECT class.
class UrlSink : public QObject
{
    Q_OBJECT
public slots:
    void openUrl(const QUrl&) { ++opened; }

public:
    int opened = 0;
};

// An application folder with the images and the library; returns its path.
QString makeLibrary(const QString& root)
{
    QDir().mkpath(root);
    setAppDirForTesting(root);
    QImage image(48, 48, QImage::Format_ARGB32);
    for (int i = 0; i < imageCount(); ++i) {
        // Steps of 37 degrees share no factor with 360, so the hues do not repeat within 100
        // images: image 10 gets 370 % 360 = 10.
        image.fill(QColor::fromHsv((i * 37) % 360, 200, 200));
        image.save(graphicsAssetsDir().absoluteFilePath(QStringLiteral("bench_img_%1.png").arg(i)));
    }
    QString xml = QStringLiteral("<grDoc><canvas version=\"1\" x=\"0\" y=\"0\" width=\"2000\" height=\"2000\" "
                                 "baseBindingPath=\"\"/><layers><layer>");
    for (int i = 0; i < widgetCount(); ++i) {
        // Images are shared once the widgets outnumber them: of 200 widgets, number 150 names
        // image 150 % 100 = 50 and gets the rect 1500,0,80,60.
        xml += QStringLiteral("<grObject name=\"W%1\" label=\"W%1\" dataTypeId=\"web.basic.Label\" dataType=\"Label\" "
                              "widgetClass=\"GrLabel\" userPropertyEnabled=\"0\" groupName=\"g\"><properties>"
                              "<property name=\"image\" type=\"QString\" value=\"graphics/assets/bench_img_%2.png\"/>"
                              "<property name=\"rect\" type=\"QRect\" value=\"%3,0,80,60\"/></properties>"
                              "<contraints/><valueEvents/><menuActions/></grObject>")
                   .arg(i)
                   .arg(i % imageCount())
                   .arg(i * 10);
    }
    xml += QStringLiteral("</layer></layers></grDoc>");
    const QString path = userLibGraphicDir().absoluteFilePath(QStringLiteral("Default/bench.grl"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(xml.toUtf8());
    return path;
}

bool exportLibrary(GraphicUserLibBox& box, const QString& library, const QString& target)
{
    UrlSink sink;
    // While this handler is set, file URLs go to the sink and not to the desktop. It must be unset
    // before the sink, a local, is destroyed.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "openUrl");
    const bool started = box.doZipUserLib(library, target);
    // The worker is looked up as a child of the box, so finding none means the zip has ended. If
    // the zip did not start, there is no wait.
    const bool ok = started && runUntil([&] { return !box.findChild<ZipWorker*>(); });
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Success also requires exactly one file URL to have been opened during the export.
    return ok && sink.opened == 1;
}

void BM_ExportUserLib(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString library = makeLibrary(dir.filePath(QStringLiteral("app")));
    GraphicUserLibBox box;
    const QString target = dir.filePath(QStringLiteral("bench.gul"));
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        if (!exportLibrary(box, library, target)) {
            state.SkipWithError("export failed");
            break;
        }
        stall.stop();
    }
    stall.report(state);
    // The library file plus its images, 101 in a full run.
    state.counters["files"] = 1 + imageCount();
    state.counters["package_kB"] = QFileInfo(target).size() / 1024.0;
    setAppDirForTesting(QString());
}

void BM_ImportUserLib(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString library = makeLibrary(dir.filePath(QStringLiteral("app")));
    const QString package = dir.filePath(QStringLiteral("bench.gul"));
    {
        // The box used for packing is gone before the first import starts.
        GraphicUserLibBox box;
        if (!exportLibrary(box, library, package)) {
            state.SkipWithError("export failed");
            return;
        }
    }
    int round = 0;
    StallMeter stall;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh application folder each time: nothing to replace, no questions.
        const QString target = dir.filePath(QStringLiteral("import_%1").arg(round++));
        QDir().mkpath(target);
        setAppDirForTesting(target);
        GraphicUserLibBox box;
        bool finished = false;
        bool ok = false;
        // Connected before the import starts, so the signal cannot be missed. finished ends the
        // wait on failure too, and ok then tells the outcome.
        QObject::connect(&box, &GraphicUserLibBox::unzipFinished, [&](bool result) {
            finished = true;
            ok = result;
        });
        state.ResumeTiming();
        // As the import command runs it: the files are written on a worker,
        // then the palette is read again.
        stall.start();
        if (!box.doUnzipUserLib(package) || !runUntil([&] { return finished; }) || !ok) {
            state.SkipWithError("import failed");
            break;
        }
        stall.stop();
    }
    stall.report(state);
    state.counters["files"] = 1 + imageCount();
    setAppDirForTesting(QString());
}

} // namespace

BENCHMARK(BM_ExportUserLib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportUserLib)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarks();
}

#include "bench_graphic_user_libs.moc"
