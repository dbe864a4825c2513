// The graphic user-library palette beside the edit dialog of one library
// with bound objects, and the dashboard widget management dialog; for looking
// at them by eye (run under xvfb-run and take a screenshot).

#include "app_paths.h"
#include "dashboard_widget_management_dialog.h"
#include "graphic_user_lib_box.h"
#include "gx_composite_edit_dialog.h"
#include "gx_doc.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Fills a temporary application folder with two graphic libraries and two widget scripts, then
// opens three windows over it at fixed places on the screen. The folder override comes first, so
// that the paths write() gets are asked for only after it is set. The palette is loaded once the
// files exist, while the edit dialog is fed from a document held in memory.
void write(const QString& path, const QByteArray& bytes)
{
    // QFile does not create missing parent folders, so they are made before the open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Declared before the windows, so it is destroyed, and its folder removed, after them.
    QTemporaryDir dir;
    setAppDirForTesting(dir.path());
    // Both library files and the document of the edit dialog use these bytes. Both labels bind to
    // components below the base path /Plant/Boiler.
    const QByteArray lib =
        "<grDoc><canvas baseBindingPath=\"/Plant/Boiler\"/><layers><layer>"
        "<grObject name=\"L1\" dataType=\"Label\"><valueEvents><valueEvent propName=\"text\">"
        "<dataSource compPath=\"/Plant/Boiler/Pump1\" slotName=\"out\"/></valueEvent></valueEvents></grObject>"
        "<grObject name=\"L2\" dataType=\"Label\"><valueEvents><valueEvent propName=\"text\">"
        "<dataSource compPath=\"/Plant/Boiler/Pump2\" slotName=\"out\"/></valueEvent></valueEvents></grObject>"
        "</layer></layers></grDoc>";
    write(userLibGraphicDir().absoluteFilePath(QStringLiteral("Default/boiler_pumps.grl")), lib);
    write(userLibGraphicDir().absoluteFilePath(QStringLiteral("Tanks/level.grl")), lib);
    write(dashboardWidgetsDir().absoluteFilePath(QStringLiteral("Tanks/Tanks_level_widget.js")),
          "    'display_name': 'Tank Level',\n");
    write(dashboardWidgetsDir().absoluteFilePath(QStringLiteral("graphic_gauge_widget.js")),
          "    'display_name': 'Zel gauge Widget',\n");

    GraphicUserLibBox box;
    box.loadComposites();
    box.expandAll();
    box.setWindowTitle(QStringLiteral("User_Libs"));
    box.resize(220, 300);
    box.move(10, 10);
    box.show();

    GxDoc doc;
    doc.setContent(lib);
    const QString none = QStringLiteral("No Base Binding Path");
    GxCompositeEditDialog dialog(QStringLiteral("boiler_pumps"), QStringLiteral("Default"),
                                 GraphicUserLibBox::getBasePathCandidates(&doc, none), doc.baseBindingPath());
    dialog.setupUi();
    dialog.setWindowTitle(QStringLiteral("Edit Graphic User_Lib"));
    dialog.move(250, 10);
    dialog.show();

    DashboardWidgetManagementDialog manage;
    manage.move(250, 260);
    manage.show();

    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    // A missing or non-numeric argument gives 0 and sets no timer; "5" quits after 5000 ms.
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    const int rc = app.exec();
    setAppDirForTesting(QString());
    return rc;
}
