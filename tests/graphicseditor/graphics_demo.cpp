// A window with the widget palette, one graphics page and the property
// browser, filled with a few widgets of the shipped libraries; for looking
// at the editor by eye (run under xvfb-run and take a screenshot).

#include "app_paths.h"
#include "graphic_scene.h"
#include "graphic_view.h"
#include "graphics_test_support.h"
#include "graphicseditor_test_support.h"
#include "gx_object.h"
#include "tree_property_browser.h"
#include "variant_editor_factory.h"
#include "variant_property_manager.h"
#include "widget_box.h"

#include <QApplication>
#include <QDirIterator>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Copies each file below from to the same relative place below to: the part of the path after from
// is appended to to, so from/libs/a.xml becomes to/libs/a.xml. Folders are made only for the files
// in them, and a file already at the target stays as it is, since QFile::copy does not overwrite.
void copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    copyTree(QStringLiteral(ZEL_SOURCE_APP "/graphics"), dir.filePath(QStringLiteral("graphics")));
    // From here the copy is the application folder, so the run works on the temporary directory
    // and leaves the source tree as it was.
    setAppDirForTesting(dir.path());
    GxEditorTest::FakeHost::writeProjectEntry();
    GxEditorTest::FakeHost host;

    QUndoStack stack;
    const QString page = dir.filePath(QStringLiteral("graphics/demo.gr"));
    {
        // The scene lives only in this block: it writes the page and is gone before the view below
        // opens the same file.
        GraphicScene scene(&stack, &host);
        scene.initCanvas({{"width", "560"}, {"height", "420"}});
        scene.addGxObjectByType(QPointF(28, 28), QStringLiteral("general.basic.Label"));
        scene.addGxObjectByType(QPointF(28, 84), QStringLiteral("general.basic.Value"));
        scene.addGxObjectByType(QPointF(140, 84), QStringLiteral("general.basic.Button"));
        scene.addGxObjectByType(QPointF(28, 160), QStringLiteral("general.indicators.Lamp"));
        scene.addGxObjectByType(QPointF(140, 160), QStringLiteral("general.indicators.Switch"));
        scene.addGxObjectByType(QPointF(280, 40), QStringLiteral("web.inputs.Slider"));
        scene.clearSelection();
        // The objects are addressed by the names they got when added, the last part of the type
        // and a number: general.indicators.Lamp became Lamp_1.
        scene.selectGxObject(QStringLiteral("Lamp_1"));
        scene.selectGxObject(QStringLiteral("Switch_1"));
        scene.groupSelection(QStringLiteral("indicators"));
        scene.saveToFile(page);
    }

    QSplitter window;
    auto* palette = new WidgetBoxWrapper(&window);
    palette->populate();
    VariantPropertyManager manager;
    VariantEditorFactory factory;
    auto* browser = new TreePropertyBrowser;
    browser->setFactoryForManager(&manager, &factory);
    auto* view = new GraphicView(&host, page, &manager, browser, &window);
    window.addWidget(palette);
    window.addWidget(view);
    window.addWidget(browser);
    // The sizes follow the order of the addWidget calls. They add up to 1160 of the 1180 wide
    // window, and the splitter spreads the rest.
    window.setSizes({200, 640, 320});
    window.resize(1180, 720);
    window.show();
    view->init(nullptr, 1);
    GraphicScene* scene = view->graphicScene();
    scene->selectGxObject(QStringLiteral("Value_1"));
    scene->selectGxObject(QStringLiteral("Lamp_1"));
    scene->getGxObject(QStringLiteral("Button_1"))->setLocked(true);
    // The middle of the 560 x 420 canvas written above.
    view->centerOn(280, 210);

    // An argument of 2000 closes the demo after two seconds. Without one, or with text that
    // toInt() reads as 0, the window stays until it is closed by hand.
    const int ms = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 0;
    if (ms > 0)
        QTimer::singleShot(ms, &app, &QApplication::quit);
    return app.exec();
}
