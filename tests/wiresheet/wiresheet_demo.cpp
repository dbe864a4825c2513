// A small harness that opens the simulator's application on a wire sheet,
// with the property browser and the kit palette beside it, and saves a
// picture of the window once the sheet is loaded (argument 1: the file).

#include "dasp_test_support.h"
#include "wiresheet_test_support.h"

#include "component_item.h"
#include "component_loader.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "sox_server.h"
#include "tree_property_browser.h"
#include "variant_property_manager.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>

// The exit code tells which step failed: 2 the simulator did not load or listen, 3 no application
// component within 10 seconds, 4 no component 10 within 5 more. Argument 2 is how many
// milliseconds the window stays after the picture is saved. Argument 3 counts only by being there,
// so argument 2 must be given with it.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    registerCommunicationSessionState();
    DaspTest::SettingsSandbox settings;
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("wiresheet.png");
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), dir.filePath(QStringLiteral("app.sax")));
    // QFile::copy also copies the permissions, so a read-only source would leave a copy that can't
    // be written.
    QFile::setPermissions(dir.filePath(QStringLiteral("app.sax")), QFile::ReadOwner | QFile::WriteOwner);
    const QDir dataDir(QStringLiteral(ZEL_APP_DIR "/sedona"));
    SoxServer server(QDir(dir.path()), dataDir);
    QString error;
    // Port 0 lets the system pick a free port; the proxy below gets the real one from
    // server.port().
    if (!server.loadApp(dir.filePath(QStringLiteral("app.sax")), &error) || !server.listen(0))
        return 2;
    SedonaProxy proxy(QHostAddress::LocalHost, server.port(), QStringLiteral("sim"));
    proxy.start(QStringLiteral("admin"), QStringLiteral("admin"), dataDir);
    // getData() is tested first because it may still be null while the session is being set up.
    if (!DaspTest::waitUntil([&] { return proxy.getData() && proxy.getData()->appComponent(); }, 10000))
        return 3;
    proxy.getData()->appComponent()->loadChildrenData(Tree);
    // The view is built on component 10 further down, so that component has to be in the data
    // first.
    if (!DaspTest::waitUntil([&] { return proxy.getData()->component(10); }, 5000))
        return 4;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Wire sheet"));
    auto* layout = new QHBoxLayout(&window);
    auto* splitter = new QSplitter(&window);
    layout->addWidget(splitter);
    auto* side = new QSplitter(Qt::Vertical, splitter);
    auto* kits = new KitBox(side);
    kits->loadKits(proxy.getData()->schema()->kits());
    kits->expandAll();
    VariantPropertyManager manager;
    auto* browser = new TreePropertyBrowser(side);
    TestHost host;
    host.setProxy(&proxy);
    QUndoStack stack;
    host.undoStack = &stack;
    host.links = new LinkSheet(side);
    host.links->setColumnCount(4);
    host.links->setHeaderLabels({QStringLiteral("Slot"), QStringLiteral("Direction"), QStringLiteral("OtherComp"),
                                 QStringLiteral("OtherSlot")});
    auto* view = new WireSheet::WireSheetView(&host, &manager, browser, splitter);
    // With the view as context object the connection ends when the view is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(&manager, &VariantPropertyManager::valueChanged, view,
                     [view](Property* p, const QVariant& v) { view->onValueChanged(p, v); });
    splitter->setSizes({300, 1000});
    window.resize(1400, 800);
    window.show();
    view->init(new TestDataHandle(proxy.getData()->component(10), &proxy, &stack), 1);
    WireSheet::WireSheetScene* scene = view->sheetScene();
    // The result is not checked: after 10 seconds without the 6 links the run goes on and saves
    // what is drawn by then.
    DaspTest::waitUntil([&] { return scene->isLoaded() && scene->linkItems().size() == 6; }, 10000);
    // With a third argument the blocks are first arranged in rows (an undoable move on the controller).
    if (argc > 3) {
        scene->doAutoArrangement(QRect(0, 0, 700, 900), false);
        // A condition that is never true turns the wait into a pause of 1500 ms.
        DaspTest::waitUntil([] { return false; }, 1500);
    }
    // Show the gate block selected and its links in the sheets.
    if (WireSheet::ComponentItem* gate = scene->componentItem(16))
        gate->setSelected(true);
    view->centerOn(420, 300);
    DaspTest::waitUntil([] { return false; }, 1500);
    window.grab().save(out);
    // Text that is not a number converts to 0, which means no extra time.
    if (argc > 2)
        DaspTest::waitUntil([] { return false; }, QString::fromLocal8Bit(argv[2]).toInt());
    proxy.close();
    return 0;
}
