// The value binding dialog ("value") or the batch event binding dialog
// ("batch") over a small device, for looking at them by eye (run under
// xvfb-run and take a screenshot).

#include "app_paths.h"
#include "batch_event_binding_edit_dialog.h"
#include "graphicseditor_test_support.h"
#include "gx_lib_db.h"
#include "slot_editor_support.h"
#include "value_binding_dialog.h"
#include "widget_box.h"

#include <QApplication>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

// Copies the graphics library into a temporary application folder, loads it, then builds one
// dialog over a sample device and runs the event loop. The first argument picks the dialog:
// "batch" gives the batch one, anything else or nothing the value one. The second is a running
// time in milliseconds.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDirIterator it(QStringLiteral(ZEL_SOURCE_APP "/graphics"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The part cut off keeps its leading slash, so "graphics/a/b" in the source tree lands at
        // "graphics/a/b" under the temporary folder.
        const QString target = dir.filePath(QStringLiteral("graphics")) + file.mid(int(strlen(ZEL_SOURCE_APP "/graphics")));
        // QFile::copy does not create missing folders.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
    setAppDirForTesting(dir.path());
    GxLibDB::instance()->load();
    GxEditorTest::useTestSlotEditor();
    GxTest::Device device;
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("value");
    // Missing or non-numeric text gives 0, which sets no timer below.
    const int ms = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 0;

    std::unique_ptr<QDialog> dialog;
    // Outlives the branch because the batch dialog keeps working on it during app.exec().
    GxDoc doc;
    if (mode == QLatin1String("batch")) {
        GxEditorTest::SceneFixture f(false);
        f.host.data = device.data;
        // Label_1 to Label_3 sit at x 20, 40 and 60, bound to "temp" of Pump1 to Pump3.
        for (int i = 1; i <= 3; ++i) {
            GxWidgetData d = GxTest::definition(QStringLiteral("GrLabel"), QStringLiteral("Label_%1").arg(i), "Label");
            GxValueEvent e;
            e.propName = QStringLiteral("text");
            e.dataSource.insert(QStringLiteral("compPath"), QStringLiteral("/Plant/Pump%1").arg(i));
            e.dataSource.insert(QStringLiteral("slotName"), QStringLiteral("temp"));
            d.valueEvents.insert(e.propName, e);
            f.scene->createGxObject(&d, QPointF(20 * i, 20));
        }
        // The fixture ends with this block, so the scene is carried over as XML.
        doc.setContent(f.scene->compositeXml(false, false));
        dialog = std::make_unique<BatchEventBindingEditDialog>(&doc, device.data, QStringLiteral("/Plant"));
    } else {
        auto* value = new ValueBindingDialog(device.data, QPoint(100, 80));
        value->selectComponent(GxTest::Device::Pump1);
        auto* box = qobject_cast<WidgetBox*>(value->widgetBoxWrapper()->currentWidget());
        if (box) {
            // The recursive wildcard also reaches nested items; the last match stays current.
            for (QTreeWidgetItem* item : box->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive)) {
                if (item->data(0, WidgetBox::typeKeyRole).toString() == QLatin1String("general.basic.Label"))
                    box->setCurrentItem(item);
            }
        }
        dialog.reset(value);
    }
    dialog->resize(900, 520);
    dialog->show();
    if (ms > 0)
        QTimer::singleShot(ms, &app, &QApplication::quit);
    return app.exec();
}
