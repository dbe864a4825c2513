// Printing the canvas or the window, and screenshots of the canvas, of a
// selected area and of the window.
#include "found_test_support.h"
#include "simvex_device_support.h"

#include "app_paths.h"
#include "component_loader.h"
#include "device_mediator.h"
#include "plugin_manager.h"
#include "wiresheet_host_adapter.h"
#include "wiresheet_view_data.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include <QGraphicsRectItem>
#include <QPrinter>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

namespace {
// A mediator whose main views the test puts in front itself.
class PrintMediator : public DeviceMediator
{
public:
    using DeviceMediator::DeviceMediator;
    // Stores the view under its own pointer in the views map before insertView() adds its tab. The
    // cases get a canvas this way, without opening a component.
    void showView(TestView* view)
    {
        views.insert(view, view);
        insertView(view, view->label(), QIcon(), true);
    }
};

// Counts page objects in the raw PDF text. The look-ahead skips "/Type /Pages", the node that
// groups the pages, so a one-page file gives 1 and not 2. A file that can't be opened gives -1,
// which matches no expected count.
int pdfPages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    return int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
}

// Measures the printable area in device pixels for a PDF at screen resolution. printTiling() sizes
// its content in multiples of this, so its rows don't depend on the paper size or the resolution
// of the machine.
QRect printablePage()
{
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    return printer.pageRect(QPrinter::DevicePixel).toRect();
}
} // namespace

// Each case runs between init() and cleanup() with a fresh application folder, window and
// mediator. The print and file name dialogs are replaced by lambdas that record what they were
// asked and answer from the fields below, so a case sets m_answer, calls the mediator and then
// checks the files on disk.
class TestMediatorPrint : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<TestWindow> m_window;
    // Created with the window as parent, yet deleted by hand in cleanup() while that window still
    // exists.
    PrintMediator* m_mediator = nullptr;
    // Set only by showCanvas(), so a case has to call that before it draws on the canvas.
    TestView* m_canvas = nullptr;
    QStringList m_printTitles;
    // The path the file name prompt was opened with, one entry per prompt. An unchanged size
    // therefore proves that no prompt came up.
    QStringList m_starts;
    // What the file name prompt returns. An empty string stands for a cancelled dialog.
    QString m_answer;
    QString m_pdf;

    // Puts a canvas in front and checks that it is the current widget, because printing and
    // screenshots choose between canvas and window by what is in front.
    void showCanvas()
    {
        m_canvas = new TestView(QStringLiteral("Graphics"), QStringLiteral("page"));
        m_mediator->showView(m_canvas);
        QCOMPARE(m_mediator->currentWidget(), m_canvas);
    }

private slots:
    void init()
    {
        m_app = std::make_unique<TestAppDir>();
        m_window = std::make_unique<TestWindow>();
        m_window->resize(640, 480);
        m_mediator = new PrintMediator(m_window.get());
        m_window->setCentralWidget(m_mediator->createCentralTabWidget());
        m_printTitles.clear();
        m_starts.clear();
        m_pdf = m_app->filePath(QStringLiteral("out.pdf"));
        // The prompts are static and capture this test object, so they outlast the mediator made
        // here and cleanup() has to take them back. This one accepts every print and sends it to
        // m_pdf, where pdfPages() can read it.
        DeviceMediator::setPrintPromptForTesting([this](QPrinter* printer, const QString& title) {
            m_printTitles << title;
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(m_pdf);
            return true;
        });
        m_answer.clear();
        DeviceMediator::setScreenShotPromptForTesting([this](const QString&, const QString& start, const QString&) {
            m_starts << start;
            return m_answer;
        });
    }

    void cleanup()
    {
        DeviceMediator::setPrintPromptForTesting(nullptr);
        DeviceMediator::setScreenShotPromptForTesting(nullptr);
        delete m_mediator;
        // No event loop runs between cases, so objects waiting in deleteLater() are destroyed
        // here, while the window and the application folder still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_window.reset();
        m_app.reset();
    }

    void framing_data()
    {
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QRect>("framed");
        // The area spans 40..100 by 30..50. One unit more on each side gives 24..116 by 14..66,
        // and rounding down to multiples of 16 gives 16..112 by 0..64. QRect takes its last pixel
        // inclusively, hence 111 and 63.
        QTest::newRow("one unit beyond, on grid lines") << QRectF(40, 30, 60, 20) << 16 << QRect(QPoint(16, 0), QPoint(111, 63));
        QTest::newRow("near the origin starts at 0") << QRectF(5, 5, 50, 50) << 16 << QRect(QPoint(0, 0), QPoint(63, 63));
        // The canvas ends at 255 * 16 = 4080, so the right edge stops there although the area
        // reaches 4200. The left edge is 4000 - 16 = 3984, already on the grid.
        QTest::newRow("clipped at the canvas edge") << QRectF(4000, 10, 200, 10) << 16 << QRect(QPoint(3984, 0), QPoint(4079, 31));
        // With a unit of 8 the left edge would be -28 and is held at 0. The right edge is 10 + 8 =
        // 18, rounded down to 16, so the last pixel is 15.
        QTest::newRow("left of the canvas") << QRectF(-20, -3, 30, 30) << 8 << QRect(QPoint(0, 0), QPoint(15, 31));
    }

    void framing()
    {
        QFETCH(QRectF, area);
        QFETCH(int, unit);
        QFETCH(QRect, framed);
        QCOMPARE(DeviceMediator::frameOnGrid(area, unit, 255), framed);
    }

    void printTiling_data()
    {
        QTest::addColumn<double>("widthInPages");
        QTest::addColumn<double>("heightInPages");
        QTest::addColumn<int>("pages");
        QTest::newRow("one page") << 0.5 << 0.8 << 1;
        // This is the upper limit for shrinking: both directions may reach 1.5 pages and still
        // share one sheet. Beyond it in either direction the content is tiled.
        QTest::newRow("up to 1.5 pages scaled onto one") << 1.5 << 1.5 << 1;
        QTest::newRow("1.6 wide: two columns") << 1.6 << 1.0 << 2;
        // The height alone rules out scaling, and then the width is tiled too: 1.2 needs 2 columns
        // and 3.1 needs 4 rows, which makes 8 pages.
        QTest::newRow("3.1 high, 1.2 wide: 4 rows of 2") << 1.2 << 3.1 << 8;
    }

    void printTiling()
    {
        QFETCH(double, widthInPages);
        QFETCH(double, heightInPages);
        QFETCH(int, pages);
        showCanvas();
        const QRect page = printablePage();
        QVERIFY(page.width() > 100);
        // The printed area is the content with a margin of 4 on every side.
        auto* item = m_canvas->scene()->addRect(0, 0, int(widthInPages * page.width()) - 8,
                                                int(heightInPages * page.height()) - 8, Qt::NoPen, Qt::blue);
        // Moves the content off the origin. Were the empty strip before it printed as well, the
        // sizes would no longer be the exact multiples the rows count on.
        item->setPos(30, 40);
        m_mediator->doPrint();
        QCOMPARE(m_printTitles, QStringList{QStringLiteral("Print Canvas")});
        QCOMPARE(pdfPages(m_pdf), pages);
    }

    void printWindowWithoutCanvas()
    {
        // A default tab is not a canvas, so the whole window is printed, on one page.
        m_mediator->newDefaultTab();
        m_mediator->doPrint();
        QCOMPARE(m_printTitles, QStringList{QStringLiteral("Print Window")});
        QCOMPARE(pdfPages(m_pdf), 1);
    }

    void cancelledPrintWritesNothing()
    {
        showCanvas();
        m_canvas->scene()->addRect(0, 0, 100, 100);
        // Replaces the accepting prompt for this case only, since init() installs it again before
        // the next one.
        DeviceMediator::setPrintPromptForTesting([](QPrinter*, const QString&) { return false; });
        m_mediator->doPrint();
        QVERIFY(!QFile::exists(m_pdf));
    }

    // The default name, the folder of the last screenshot, and the documents
    // folder once that one is gone.
    void screenShotNameAndFolder()
    {
        m_mediator->newDefaultTab();
        const QString shots = m_app->filePath(QStringLiteral("shots"));
        QVERIFY(QDir().mkpath(shots));
        m_answer = QDir(shots).filePath(QStringLiteral("first.png"));
        // An accepted answer also stores its folder, which the next prompt should start in.
        QCOMPARE(m_mediator->askScreenShotFileName(), m_answer);
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(QFileInfo(m_starts.at(0)).absolutePath(), QDir(documents).absolutePath());
        QVERIFY(QRegularExpression(QStringLiteral("^ZEL_ScreenShot_\\d{8}_\\d{6}\\.png$"))
                    .match(QFileInfo(m_starts.at(0)).fileName()).hasMatch());
        // The folder is stored relative to the application folder through a placeholder, not as an
        // absolute path.
        QCOMPARE(QSettings().value(QStringLiteral("lastScreenShotSavedPath")).toString(), QStringLiteral("$APP_PATH$/shots"));

        // With a canvas in front, the proposed name also carries the label of the view,
        // "Graphics".
        showCanvas();
        m_answer.clear(); // cancelled: nothing stored
        QCOMPARE(m_mediator->askScreenShotFileName(), QString());
        QCOMPARE(QFileInfo(m_starts.at(1)).absolutePath(), shots);
        QVERIFY(QRegularExpression(QStringLiteral("^ZEL_Graphics_ScreenShot_\\d{8}_\\d{6}\\.png$"))
                    .match(QFileInfo(m_starts.at(1)).fileName()).hasMatch());

        // The stored setting still names this folder, so the third prompt shows that a folder is
        // used only while it exists.
        QVERIFY(QDir(shots).removeRecursively());
        m_mediator->askScreenShotFileName();
        QCOMPARE(QFileInfo(m_starts.at(2)).absolutePath(), QDir(documents).absolutePath());
    }

    void screenShots_data()
    {
        QTest::addColumn<bool>("canvas");
        QTest::addColumn<bool>("writable");
        QTest::newRow("window") << false << true;
        QTest::newRow("window, save fails") << false << false;
        QTest::newRow("canvas") << true << true;
        QTest::newRow("canvas, save fails") << true << false;
    }

    void screenShots()
    {
        QFETCH(bool, canvas);
        QFETCH(bool, writable);
        if (canvas) {
            showCanvas();
            m_canvas->scene()->addRect(20, 20, 30, 10, QPen(Qt::red));
        } else {
            m_mediator->newDefaultTab();
        }
        // Nothing creates the folder "missing", so writing the image there fails.
        m_answer = m_app->filePath(writable ? QStringLiteral("shot.png") : QStringLiteral("missing/shot.png"));
        // What the view switches above told the status line is not the screenshot's.
        m_window->statusTexts.clear();
        m_window->statusTimeouts.clear();
        // Has to exist before the screenshot is taken, so that the message box of a failed save is
        // answered and its text kept in boxes.texts.
        BoxAnswerer boxes(QMessageBox::Ok);
        m_mediator->takeScreenShot();
        QCOMPARE(QFile::exists(m_answer), writable);
        if (!writable) {
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("Can not save the screenshot to %1.").arg(m_answer)});
            QVERIFY(m_window->statusTexts.isEmpty());
            return;
        }
        QVERIFY(boxes.texts.isEmpty());
        const QImage image(m_answer);
        if (canvas) {
            // Any other canvas frames on a grid of 8: 8..56 by 8..32 for the
            // rectangle with its pen.
            QCOMPARE(image.size(), QSize(48, 24));
            QVERIFY(m_window->statusTexts.isEmpty());
        } else {
            // The window case grabs the whole window and reports the saved path in the status line
            // for 5000 ms. The canvas case saves without a status text.
            QCOMPARE(image.size(), m_window->size());
            QCOMPARE(m_window->statusTexts, QStringList{QStringLiteral("ScreenShot has been saved to %1").arg(m_answer)});
            QCOMPARE(m_window->statusTimeouts, QList<int>{5000});
        }
    }

    void selectionScreenShot_data()
    {
        QTest::addColumn<QRectF>("selection");
        QTest::addColumn<bool>("taken");
        // Together with the 5 x 5 row this fixes the limit: a side of 4 is refused even when the
        // other is 100, a side of 5 is enough.
        QTest::newRow("4 wide is too small") << QRectF(10, 10, 4, 100) << false;
        QTest::newRow("nothing selected") << QRectF() << false;
        QTest::newRow("5 x 5") << QRectF(17, 17, 5, 5) << true;
    }

    void selectionScreenShot()
    {
        QFETCH(QRectF, selection);
        QFETCH(bool, taken);
        showCanvas();
        m_canvas->scene()->addRect(0, 0, 200, 200);
        // A null rectangle leaves the scene without a selection area, which is the "nothing
        // selected" row.
        if (!selection.isNull()) {
            QPainterPath path;
            path.addRect(selection);
            m_canvas->scene()->setSelectionArea(path);
        }
        m_answer = m_app->filePath(QStringLiteral("selection.png"));
        m_mediator->takeSelectionScreenShot();
        // A refused selection must not even ask for a file name, so the number of prompts is
        // checked as well as the file.
        QCOMPARE(m_starts.size(), taken ? 1 : 0);
        QCOMPARE(QFile::exists(m_answer), taken);
        if (taken)
            QCOMPARE(QImage(m_answer).size(), QSize(16, 16)); // 8..24 on the grid of 8
    }

    // A wire sheet frames on its own grid and shows its canvas behind the
    // blocks.
    void wireSheetScreenShot()
    {
        // This case works on the mediator of its own controller, not on m_mediator. The prompt set
        // in init() is static and so serves this one too, still answering with m_answer.
        ComponentLoader::setDefaultTimeout(5000);
        registerBuiltInWorkspaceViews();
        PluginManager::instance().reloadForTesting();
        SimvexDevice::Controller controller;
        QVERIFY(controller.open(SimvexDevice::kitsDataDir()));
        DeviceMediator& m = *controller.mediator;
        m.createCentralTabWidget();
        m.createNavTree();
        m.createPaletteStack();
        m.createPropertyBrowser();
        m.createLinkSheet();
        m.createSlotSheet();
        m.createNoteSheet();
        m.openMainView(controller.data()->appComponent(), false, true);
        auto* view = qobject_cast<WireSheet::WireSheetView*>(m.currentWireSheetView());
        QVERIFY(view);
        // Blocks arrive after the sheet has opened. The frame is computed from the bounds of the
        // items, so it must wait until there are blocks to measure.
        QTRY_VERIFY_WITH_TIMEOUT(view->sheetScene()->componentItems().size() >= 2, 10000);
        const QRect expected = DeviceMediator::frameOnGrid(view->scene()->itemsBoundingRect(),
                                                           WiresheetViewData::instance()->gridUnitValue(), 255);
        m_answer = m_app->filePath(QStringLiteral("sheet.png"));
        m.takeScreenShot();
        const QImage image(m_answer);
        QCOMPARE(image.size(), expected.size());
        QCOMPARE(expected.x() % 16, 0);
        // The canvas, not transparent holes: at the corner and between blocks.
        QCOMPARE(qAlpha(image.pixel(1, 1)), 255);
        // A point in the middle near the bottom edge, away from the corner checked before.
        QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() - 2)), 255);
    }
};

// The test class is declared in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestMediatorPrint)
#include "tst_mediator_print.moc"
