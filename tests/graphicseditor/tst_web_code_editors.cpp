// The code editors that run on web pages: the bridge object, the adapter
// widget editor with its live preview and test values, and the event
// dialog with its rules and its user code page. The pages are the ones the
// program ships, loaded from a temporary application folder.

#include "graphicseditor_test_support.h"
#include "reference_platform.h"

#include "adapter_widget_editor.h"
#include "edit_event_dialog.h"
#include "js_bridge_object.h"
#include "make_link_dialog.h"
#include "slot.h"
#include "slot_table.h"

#include <QComboBox>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

using namespace GxEditorTest;

namespace {

// A component slot picker of the test: a flat list of the device's
// components beside a slot table, located by "path.slot".
class TestSlotEditor : public IComponentSlotEditor
{
public:
    // The tree and table pointers stay null until setupUi has run, and the other overrides use
    // them without a check, so setupUi has to be the first call after construction.
    TestSlotEditor(ISedonaData* data, QWidget* parent)
        : IComponentSlotEditor(parent)
        , m_data(data)
    {
    }
    void setupUi(bool showActions, bool actionsOnly, int, int, bool sourceMode) override
    {
        // The model is filled before the slot table is created on it, so the table starts with the
        // full component list. The two unnamed int arguments are ignored.
        auto* layout = new QHBoxLayout(this);
        m_tree = new QTreeView(this);
        m_tree->setModel(&m_model);
        for (quint16 id : m_data->components()) {
            IComponent* c = m_data->component(id);
            // Ids without a component object are skipped, and so is the app component, so neither
            // can be picked in the tree.
            if (!c || c->isApp())
                continue;
            auto* item = new QStandardItem(c->name());
            // The component id is kept under role 33, and setPath reads it back under the same
            // number. Changing one without the other would make every lookup by path fail.
            item->setData(int(id), 33);
            m_model.appendRow(item);
        }
        m_table = new SlotTable(m_data, &m_model, this);
        m_table->setShowAction(showActions);
        m_table->setActionOnly(actionsOnly);
        m_table->setSourceMode(sourceMode);
        layout->addWidget(m_tree);
        layout->addWidget(m_table);
    }
    void setPath(const QString& path) override
    {
        // The split is at the last dot: "/Plant/Pump1.temp" gives the component "/Plant/Pump1" and
        // the slot "temp". Without a dot the index is -1, and both left(-1) and mid(0) return the
        // whole path.
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        IComponent* c = m_data->componentByPath(path.left(dot));
        // The null check sits in the loop condition, so an unknown component runs no pass and
        // leaves the tree and the table as they were.
        for (int row = 0; c && row < m_model.rowCount(); ++row) {
            if (m_model.item(row)->data(33).toInt() == c->id()) {
                m_tree->setCurrentIndex(m_model.index(row, 0));
                m_table->populateTable(m_model.index(row, 0));
            }
        }
        // The slot is selected last because populateTable has to fill the table with the
        // component's slots first.
        m_table->selectSlot(path.mid(dot + 1));
    }
    QString currentSlotPath() const override { return m_table->currentSlotPath(); }
    // A selection counts only when a slot is current and the table also reports it as enabled.
    bool isSelectionValid() const override { return m_table->currentSlot() && m_table->isSlotEnabled(); }
    void refreshSlots(bool keep) override { m_table->populateTable(m_tree->currentIndex(), keep); }
    SlotTable* slotTable() const override { return m_table; }

private:
    ISedonaData* m_data;
    QStandardItemModel m_model;
    QTreeView* m_tree = nullptr;
    SlotTable* m_table = nullptr;
};

// Runs a script in the page and waits for its result.
QVariant js(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    // runJavaScript returns at once and delivers the result through this callback later, so the
    // result and the flag are captured by reference for the loop below to see.
    page->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    // The callback needs a running event loop, which qWait provides in 5 ms steps. After 10
    // seconds without an answer the function gives up and returns an invalid QVariant, which
    // callers read as an empty string.
    while (!done && clock.elapsed() < 10000)
        QTest::qWait(5);
    return result;
}

// Reads the data-ready mark on the page's body. While there is no body or no mark the script
// yields null, which becomes an empty string and so false. That makes the function fit for polling
// with QTRY_VERIFY while a page loads.
bool pageReady(QWebEngineView* view)
{
    return js(view->page(), QStringLiteral("document.body && document.body.getAttribute('data-ready')")).toString()
        == QLatin1String("1");
}

// Types at the end of the code page's text, as a keystroke does: the text
// changes and the page sees an input event. Does not wait.
void typeInto(QWebEngineView* view, const QString& text)
{
    // QJsonDocument holds only an array or an object at its top level, so the text is wrapped in a
    // one-element array and the script takes element [0]. The JSON form also escapes quotes and
    // line breaks, which would otherwise end the script's string literal early.
    const QByteArray literal = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Assigning to value from a script raises no input event by itself, so the script dispatches
    // one; otherwise the page's listeners would not learn of the change.
    view->page()->runJavaScript(QStringLiteral("(function(){var c=document.getElementById('code');c.value+=%1[0];"
                                               "c.dispatchEvent(new Event('input'));})()")
                                    .arg(QString::fromUtf8(literal)));
}

// Puts fresh copies of the three pages into the application folder. It runs once at the start and
// again after a test has overwritten the templates. A QVERIFY that fails in here records the
// failure but returns only from this function, not from its caller.
void copyShippedPages(const TestAppDir& app)
{
    const QDir from(QStringLiteral(ZEL_SOURCE_DIR "/app/grweb/public/test_env"));
    QDir to(app.filePath(QStringLiteral("grweb/public/test_env")));
    to.mkpath(QStringLiteral("js"));
    for (const QString& name : {QStringLiteral("editor.html"), QStringLiteral("index_template.html"),
                                QStringLiteral("js/proxy_object_template.js")})
    {
        // QFile::copy refuses to overwrite, so an existing target has to go first. Without this
        // the second run, which restores the templates, would fail.
        QFile::remove(to.filePath(name));
        QVERIFY(QFile::copy(from.filePath(name), to.filePath(name)));
    }
}

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// in the calling test.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Closes each message box that opens, recording its text.
class BoxCloser : public QObject
{
public:
    BoxCloser()
    {
        // A message box run with exec blocks the test inside a nested event loop, where this
        // repeating timer still fires. Each tick looks at the active modal widget and leaves
        // anything but a QMessageBox alone.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->done(QMessageBox::Yes);
            }
        });
        m_timer.start(5);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

// The script leaves its traces on window for the tests to read: init keeps the properties it
// received in window.seen, and update writes the latest change to window.last, for example
// "@unit=CKx".
const QString kCode = QStringLiteral(
    "this.init = function (element, properties) { window.seen = properties; };\n"
    "this.update = function (name, value) { window.last = name + '=' + value; };");

} // namespace

// Runs the editors and dialogs against one application folder and one device, which initTestCase
// sets up and cleanupTestCase takes down, while each test builds its own widget and dialog. Qt
// Test calls the private slots in the order of their declaration and runs a test once for each row
// of its matching _data slot.
class TstWebCodeEditors : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<GxTest::Device> m_device;
    // Taken from a dialog on the first row of boundsAcceptNumbersAndNull and reused for the later
    // rows, so that the dialog is built only once.
    QRegularExpression m_boundExpression;

    std::unique_ptr<GxWidget> adapterWidget()
    {
        // Later checks depend on these values: the rect gives the width of 120 and the height of
        // 70 that the preview is tested for, and the two properties starting with @ are the two
        // rows of the test value form.
        GxWidgetData d = GxTest::definition(QStringLiteral("GrDynamicWebWidgetEdit"), QStringLiteral("Gauge1"),
                                            QStringLiteral("Gauge"));
        GxTest::addProperty(d, QStringLiteral("rect"), QStringLiteral("0,0,120,70"));
        GxTest::addProperty(d, QStringLiteral("@unit"), QStringLiteral("C"), {{QStringLiteral("type"), QStringLiteral("QString")}});
        GxTest::addProperty(d, QStringLiteral("@max"), QStringLiteral("100"), {{QStringLiteral("type"), QStringLiteral("QString")}});
        GxTest::addProperty(d, QStringLiteral("javascriptCode"), kCode);
        // This widget is created without device data, unlike the label below, which gets the data
        // of the shared device. The caller owns the result in both cases.
        return std::unique_ptr<GxWidget>(GxWidget::create(&d, nullptr));
    }

    std::unique_ptr<GxWidget> label()
    {
        GxWidgetData d = GxTest::definition(QStringLiteral("GrLabel"), QStringLiteral("Label1"));
        // The text "T" comes back in ruleColumnsFollowTheSlot, where a newly added rule is
        // expected to start with the widget's current text.
        GxTest::addProperty(d, QStringLiteral("text"), QStringLiteral("T"));
        return std::unique_ptr<GxWidget>(GxWidget::create(&d, m_device->data));
    }

    // The component is the same in every event, so tests vary only the property, the slot and the
    // processor. The slot decides which rule columns appear, the property which processors are
    // offered.
    static GxValueEvent boundEvent(const QString& propName, const QString& slotName,
                                   const QString& processor = QStringLiteral("PassThrough"))
    {
        GxValueEvent e;
        e.propName = propName;
        e.dataSource.insert(QStringLiteral("compPath"), QStringLiteral("/Plant/Pump1"));
        e.dataSource.insert(QStringLiteral("slotName"), slotName);
        e.processor.insert(QStringLiteral("value"), processor);
        return e;
    }

private slots:
    void initTestCase()
    {
        // A default QSettings object takes its location from the organization name, so it is set
        // before any dialog stores its geometry. This keeps the test's settings apart from those
        // of the program.
        QCoreApplication::setOrganizationName(QStringLiteral("ZelTest"));
        ZEL_REQUIRE_REFERENCE();
        m_app = std::make_unique<TestAppDir>();
        // The folder object has to exist before the copy, and the pages have to be there before
        // any test opens an editor.
        copyShippedPages(*m_app);
        m_device = std::make_unique<GxTest::Device>();
        QVERIFY(m_device->schemaBuilt);
        // From here on the factory hands out the flat test picker. It is a static setting shared
        // by the whole process, so cleanupTestCase clears it again.
        MakeLinkDialog::setEditorFactory(
            [](ISedonaData* data, QWidget* parent) -> IComponentSlotEditor* { return new TestSlotEditor(data, parent); });
    }

    void cleanupTestCase()
    {
        // The factory is cleared first, then the device goes, and the temporary folder last, the
        // reverse of the order of creation.
        MakeLinkDialog::setEditorFactory({});
        m_device.reset();
        m_app.reset();
    }

    void bridgeTellsThePageOnlyOfRealChanges()
    {
        JsBridgeObject bridge;
        QSignalSpy toPage(&bridge, &JsBridgeObject::propEditedInZel);
        bridge.setValue(QStringLiteral("@a"), QStringLiteral("1"));
        bridge.setValue(QStringLiteral("@a"), QStringLiteral("1"));
        // store records a value without a signal. The next call passes the string "2" for the
        // stored number 2 and is expected to count as no change, so the comparison must not depend
        // on the value's type.
        bridge.store(QStringLiteral("@b"), 2);
        bridge.setValue(QStringLiteral("@b"), QStringLiteral("2"));
        bridge.setValue(QStringLiteral("@a"), QString());
        bridge.setValue(QStringLiteral("@absent"), QString());
        // The two signals are the first "1" for @a and its later change to empty. The repeated
        // "1", the equal "2" and the empty value for an unknown name stay silent, and the last one
        // must not create an entry either.
        QCOMPARE(toPage.count(), 2);
        QVERIFY(!bridge.contains(QStringLiteral("@absent")));
        QCOMPARE(toPage.at(0).at(0).toString(), QStringLiteral("@a"));
        QCOMPARE(bridge.value(QStringLiteral("@a")).toString(), QString());

        // A page's write tells the program only when the page says so.
        QSignalSpy fromPage(&bridge, &JsBridgeObject::propEdited);
        bridge.set(QStringLiteral("@a"), QStringLiteral("7"));
        QCOMPARE(fromPage.count(), 0);
        bridge.edited(QStringLiteral("@a"));
        QCOMPARE(fromPage.count(), 1);
        // The page's own write is not sent back to it, so the count from the first half stays at
        // 2.
        QCOMPARE(toPage.count(), 2);
    }

    void previewFilesFromTemplates()
    {
        const QDir dir(WebBridge::testEnvDir());
        // The placeholder appears twice on purpose. Inside a comment line with other text it
        // stays, while the one that stands alone on its line is replaced together with the blanks
        // and the tab around it.
        GxTest::writeText(dir.filePath(QStringLiteral("js/proxy_object_template.js")),
                          "// {{AdapterWidget_JSCode_Placeholder}} stays\nfunction W() {\n"
                          "  \t{{AdapterWidget_JSCode_Placeholder}}  \n}\n");
        // Covers the forms of the time mark: no spaces, several spaces and one space inside the
        // braces are all replaced, while the lower-case spelling must remain as it is.
        GxTest::writeText(dir.filePath(QStringLiteral("index_template.html")),
                          "<s src='a.js?{%TIMESTAMP%}'></s><s src='b.js?{%   TIMESTAMP  %}'></s>\n{% TIMESTAMP %}\n"
                          "{% timestamp %}\n");
        auto widget = adapterWidget();
        // Both files are read right after this line with no call in between, so the constructor
        // itself has to generate them, before the editor is shown.
        AdapterWidgetEditor editor(QStringLiteral("Gauge1.javascriptCode"), QStringLiteral("var x = 1;"),
                                   QStringLiteral("javascriptCode"), widget.get());
        QCOMPARE(readFile(dir.filePath(QStringLiteral("js/proxy_object.js"))),
                 QByteArray("// {{AdapterWidget_JSCode_Placeholder}} stays\nfunction W() {\nvar x = 1;\n}\n"));
        const QStringList lines = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("index.html"))))
                                      .split(QLatin1Char('\n'));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("a\\.js\\?(\\d+)")).match(lines.at(0));
        QVERIFY(m.hasMatch());
        const QString stamp = m.captured(1);
        // The digits captured from the first link are expected in the second link and on the next
        // line as well, so one stamp serves the whole file.
        QCOMPARE(lines.at(0), QStringLiteral("<s src='a.js?%1'></s><s src='b.js?%1'></s>").arg(stamp));
        QCOMPARE(lines.at(1), stamp);
        QCOMPARE(lines.at(2), QStringLiteral("{% timestamp %}"));

        // Without a template nothing is generated, and the index is kept.
        QFile::remove(dir.filePath(QStringLiteral("js/proxy_object_template.js")));
        QVERIFY(!editor.prepareProxyObject());
        // The folder is shared by all tests, so the shipped pages are put back before later tests
        // load them.
        copyShippedPages(*m_app);
    }

    void typedCodeReachesCodeChangedAtOnce()
    {
        auto widget = adapterWidget();
        AdapterWidgetEditor editor(QStringLiteral("Gauge1.javascriptCode"), QStringLiteral("var a = 1;"),
                                   QStringLiteral("javascriptCode"), widget.get());
        QSignalSpy changed(&editor, &AdapterWidgetEditor::codeChanged);
        editor.show();
        QWebEngineView* code = editor.codeEditorView();
        // Pages load asynchronously, so each test that runs scripts against a page waits for its
        // ready mark first. Before that the code element may not exist.
        QTRY_VERIFY_WITH_TIMEOUT(pageReady(code), 20000);
        QCOMPARE(js(code->page(), QStringLiteral("document.getElementById('code').value")).toString(),
                 QStringLiteral("var a = 1;"));

        // Save right after a keystroke: the preview script gets the new code.
        typeInto(code, QStringLiteral("\nvar b = 2;"));
        // typeInto has only queued its script, so the keystroke may not have reached the page yet.
        // The save has to deliver the text including it, which is why the signal is awaited below
        // and not expected on return.
        editor.onSaveCode();
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("javascriptCode"));
        QCOMPARE(changed.at(0).at(1).toString(), QStringLiteral("var a = 1;\nvar b = 2;"));
        QVERIFY(editor.isVisible());
        QVERIFY(readFile(QDir(WebBridge::testEnvDir()).filePath(QStringLiteral("js/proxy_object.js")))
                    .contains("var a = 1;\nvar b = 2;\n"));

        // OK right after the last keystroke.
        typeInto(code, QStringLiteral(" // end"));
        editor.onAccept();
        // The spy keeps the signal of the save, so the accept brings the count to 2 and its
        // arguments are at index 1.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 10000);
        QCOMPARE(changed.at(1).at(1).toString(), QStringLiteral("var a = 1;\nvar b = 2; // end"));
        QCOMPARE(editor.code(), QStringLiteral("var a = 1;\nvar b = 2; // end"));
        // This is where accepting differs from saving, which left the editor visible above.
        QVERIFY(!editor.isVisible());

        // The program's changes reach the page.
        editor.updateJsCode(QStringLiteral("var c;"));
        // The macro evaluates its expression again on every try, so each pass runs a new script in
        // the page until the pushed text shows up there.
        QTRY_COMPARE_WITH_TIMEOUT(
            js(code->page(), QStringLiteral("document.getElementById('code').value")).toString(),
            QStringLiteral("var c;"), 10000);
    }

    void testValuesFlowBothWays()
    {
        auto widget = adapterWidget();
        AdapterWidgetEditor editor(QStringLiteral("Gauge1.javascriptCode"), kCode, QStringLiteral("javascriptCode"),
                                   widget.get());
        editor.show();
        QWebEngineView* preview = editor.webView();
        QTRY_VERIFY_WITH_TIMEOUT(pageReady(preview), 20000);
        QCOMPARE(js(preview->page(), QStringLiteral("window.seen['@unit']")).toString(), QStringLiteral("C"));
        // The width comes from the widget's rect "0,0,120,70", whose third number is 120.
        QCOMPARE(js(preview->page(), QStringLiteral("document.getElementById('widget').style.width")).toString(),
                 QStringLiteral("120px"));

        // Form to page, once, after the typing pause.
        auto* unit = editor.findChild<QLineEdit*>(QStringLiteral("@unit_PropEditor"));
        QVERIFY(unit);
        QSignalSpy toPage(editor.propDataObject(), &JsBridgeObject::propEditedInZel);
        // The field starts with "C", so the two keys make "CK" and then "CKx". Only the final text
        // may reach the page, which the signal count of 1 below confirms.
        QTest::keyClicks(unit, QStringLiteral("K"));
        QTest::keyClicks(unit, QStringLiteral("x"));
        // Checked straight after typing: the timer is running and nothing has been sent, so it is
        // the pause that triggers the transfer, not the keystroke.
        QVERIFY(editor.previewTimer()->isActive());
        QCOMPARE(toPage.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(js(preview->page(), QStringLiteral("window.last")).toString(),
                                  QStringLiteral("@unit=CKx"), 10000);
        QCOMPARE(toPage.count(), 1);

        // Retyped to the value it has: nothing goes to the page.
        unit->setText(QStringLiteral("CKx"));
        // Called directly in place of waiting for the timer, so the count can be checked at once.
        editor.onPropDataChanged();
        QCOMPARE(toPage.count(), 1);

        // Page to form.
        js(preview->page(), QStringLiteral("zelPreview.setValue('@max', '250')"));
        auto* max = editor.findChild<QLineEdit*>(QStringLiteral("@max_PropEditor"));
        QVERIFY(max);
        QTRY_COMPARE_WITH_TIMEOUT(max->text(), QStringLiteral("250"), 10000);
        // A value that came from the page must not start the timer when it is written into the
        // field, or it would be sent back to the page it came from.
        QVERIFY(!editor.previewTimer()->isActive());
    }

    void testDataFollowsUserProperties()
    {
        auto widget = adapterWidget();
        GxValueEvent bound = boundEvent(QStringLiteral("@max"), QStringLiteral("temp"));
        // The event is set before the editor is built, because the editor fills its form in the
        // constructor. The property itself still holds "100", yet its field has to start empty.
        widget->setValueEvent(QStringLiteral("@max"), bound);
        AdapterWidgetEditor editor(QStringLiteral("Gauge1.javascriptCode"), kCode, QStringLiteral("javascriptCode"),
                                   widget.get());
        auto* form = editor.findChild<QFormLayout*>(QStringLiteral("propDataLayout"));
        QCOMPARE(form->rowCount(), 2);
        // A bound property starts without a test value.
        QCOMPARE(editor.findChild<QLineEdit*>(QStringLiteral("@max_PropEditor"))->text(), QString());
        QCOMPARE(editor.manifestObject()->height, 70);

        // A kept property keeps its test value; a removed one goes, a new one comes.
        editor.findChild<QLineEdit*>(QStringLiteral("@unit_PropEditor"))->setText(QStringLiteral("F"));
        // Takes the typed "F" over as the test value at once. The widget's own @unit is still "C",
        // so finding "F" after the update proves that the kept test value wins over the widget's
        // value.
        editor.onPropDataChanged();
        QVERIFY(widget->removeUserProperty(QStringLiteral("@max")));
        QVERIFY(widget->updateUserProperty(QStringLiteral("@color"), {{QStringLiteral("type"), QStringLiteral("QString")}}));
        widget->setProperty("@color", QStringLiteral("red"));
        // The editor learns of the removed and added properties through this call. One row goes
        // and one comes, so the count of 2 alone proves nothing and the checks below look at the
        // names.
        editor.updatePropData(widget.get());
        QCOMPARE(form->rowCount(), 2);
        QVERIFY(!editor.findChild<QLineEdit*>(QStringLiteral("@max_PropEditor")));
        QVERIFY(!editor.propDataObject()->contains(QStringLiteral("@max")));
        QCOMPARE(editor.findChild<QLineEdit*>(QStringLiteral("@unit_PropEditor"))->text(), QStringLiteral("F"));
        QCOMPARE(editor.propDataObject()->value(QStringLiteral("@color")).toString(), QStringLiteral("red"));
    }

    void pagesOutsideTheTestFolderAreRefused()
    {
        QDir app(m_app->path());
        GxTest::writeText(app.filePath(QStringLiteral("other.html")), "<html><body>other</body></html>");
        QVERIFY(WebBridge::isOwnPage(QUrl::fromLocalFile(QDir(WebBridge::testEnvDir()).filePath("editor.html"))));
        QVERIFY(!WebBridge::isOwnPage(QUrl::fromLocalFile(app.filePath(QStringLiteral("other.html")))));
        // The folder is grweb/public/test_env, so three steps up lead to the application folder
        // and its other.html. The path begins with the allowed folder but ends outside it, so it
        // has to be resolved before it is compared.
        QVERIFY(!WebBridge::isOwnPage(
            QUrl::fromLocalFile(QDir(WebBridge::testEnvDir()).filePath(QStringLiteral("../../../other.html")))));
        // The file name matches a page of the folder, but the URL is not a local file, so it is
        // refused too.
        QVERIFY(!WebBridge::isOwnPage(QUrl(QStringLiteral("http://127.0.0.1/editor.html"))));

        auto widget = adapterWidget();
        AdapterWidgetEditor editor(QStringLiteral("Gauge1.javascriptCode"), kCode, QStringLiteral("javascriptCode"),
                                   widget.get());
        QWebEngineView* code = editor.codeEditorView();
        QTRY_VERIFY_WITH_TIMEOUT(pageReady(code), 20000);
        const QUrl own = code->url();
        js(code->page(), QStringLiteral("location.href = %1").arg(
                             QStringLiteral("'") + QUrl::fromLocalFile(app.filePath("other.html")).toString() + "'"));
        // A refused navigation gives this test nothing to wait for, so it allows a fixed 300 ms in
        // which a wrongly accepted one could change the URL.
        QTest::qWait(300);
        QCOMPARE(code->url(), own);
        // An unchanged URL alone would not show that the document survived; the ready mark shows
        // that it is still the loaded page.
        QVERIFY(pageReady(code));
    }

    void processorsOfferedByPropertyType_data()
    {
        QTest::addColumn<QString>("propName");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("text") << "text"
                              << QStringList{"PassThrough", "ConvertToString", "CompSlotPath", "UserDefine"}
                              << QList<int>{0, 1, 2, 3};
        // List positions and page numbers differ here: UserDefine is second in the list but still
        // opens page 3. The page must therefore come from the item's data and not from its index.
        QTest::newRow("not text") << "visible" << QStringList{"PassThrough", "UserDefine"} << QList<int>{0, 3};
    }

    void processorsOfferedByPropertyType()
    {
        QFETCH(QString, propName);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, pages);
        auto widget = label();
        EditEventDialog dialog(m_device->data, widget.get(), boundEvent(propName, QStringLiteral("temp")));
        auto* list = dialog.findChild<QComboBox*>(QStringLiteral("processorsList"));
        QStringList shown;
        QList<int> shownPages;
        for (int i = 0; i < list->count(); ++i) {
            // Each list entry carries its processor name under UserRole + 2 and its page number
            // under UserRole.
            shown << list->itemData(i, Qt::UserRole + 2).toString();
            shownPages << list->itemData(i, Qt::UserRole).toInt();
        }
        QCOMPARE(shown, names);
        QCOMPARE(shownPages, pages);
    }

    void ruleColumnsFollowTheSlot_data()
    {
        QTest::addColumn<QString>("slotName");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("enumNames");
        QTest::addColumn<QString>("newRuleText");
        // An enumerated slot gets one key column and a new rule starts with the first name, here
        // "off". Numeric slots get Min and Max, and their empty name list also switches off the
        // enum checks in the test.
        QTest::newRow("bool") << "on" << QStringList{"State", "text"} << QStringList{"off", "on", "null"} << "off";
        QTest::newRow("range") << "sel" << QStringList{"Symbol", "text"} << QStringList{"a", "b", "c"} << "a";
        QTest::newRow("float") << "temp" << QStringList{"Min", "Max", "text"} << QStringList{} << "";
        QTest::newRow("int") << "count" << QStringList{"Min", "Max", "text"} << QStringList{} << "";
        QTest::newRow("long") << "total" << QStringList{"Min", "Max", "text"} << QStringList{} << "";
    }

    void ruleColumnsFollowTheSlot()
    {
        QFETCH(QString, slotName);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, enumNames);
        QFETCH(QString, newRuleText);
        auto widget = label();
        EditEventDialog dialog(m_device->data, widget.get(), boundEvent(QStringLiteral("text"), slotName));
        QVERIFY(dialog.currentSlot());
        QCOMPARE(dialog.currentSlot()->name(), slotName);
        QTreeWidgetItem* header = dialog.ruleTree()->headerItem();
        QStringList shownKeys;
        for (int c = 0; c < dialog.ruleTree()->columnCount(); ++c)
            shownKeys << header->data(c, Qt::UserRole + 2).toString();
        QCOMPARE(shownKeys, keys);
        // The attributes of a column travel in its header item under UserRole + 1, beside the
        // column key under UserRole + 2.
        const auto attributes = header->data(0, Qt::UserRole + 1).value<QHash<QString, QVariant>>();
        if (!enumNames.isEmpty())
            QCOMPARE(attributes.value(QStringLiteral("enumNames")).toStringList(), enumNames);

        dialog.addRule();
        QTreeWidgetItem* rule = dialog.ruleTree()->topLevelItem(0);
        QVERIFY(rule);
        QCOMPARE(rule->text(0), newRuleText);
        // The text column is the last one, so its index follows from the keys: 1 for State and
        // text, 2 for Min, Max and text.
        QCOMPARE(rule->text(keys.size() - 1), QStringLiteral("T"));
        QVERIFY(dialog.ruleObject());
        QCOMPARE(dialog.ruleObject()->objectName(), QStringLiteral("Event Config for 'text'"));

        const GxValueEvent event = dialog.valueEvent(widget.get());
        QCOMPARE(event.processor.value(QStringLiteral("value")).toString(), QStringLiteral("PassThrough"));
        QCOMPARE(event.rules.size(), 1);
        QCOMPARE(event.rules.first().value(QStringLiteral("text")).toString(), QStringLiteral("T"));
        // For enumerated slots the rule stores the shown name beside the value, under the key with
        // "_label" added, for example "State_label" holding "off".
        if (!enumNames.isEmpty())
            QCOMPARE(event.rules.first().value(keys.first() + QStringLiteral("_label")).toString(), newRuleText);
    }

    void boundsAcceptNumbersAndNull_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // Blank text and "null" are accepted as bounds. A number may have a minus sign and needs
        // digits on both sides of a dot, so "-3.25" passes while "1." and ".5" do not; a plus sign
        // and an exponent are refused.
        for (const char* ok : {"", "  ", "null", "12", "-3.25"})
            QTest::newRow(ok) << QString::fromLatin1(ok) << true;
        for (const char* bad : {"1.", ".5", "+1", "1e3", "abc"})
            QTest::newRow(bad) << QString::fromLatin1(bad) << false;
    }

    void boundsAcceptNumbersAndNull()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        if (m_boundExpression.pattern().isEmpty()) {
            auto widget = label();
            EditEventDialog dialog(m_device->data, widget.get(),
                                   boundEvent(QStringLiteral("text"), QStringLiteral("temp")));
            const auto attributes =
                dialog.ruleTree()->headerItem()->data(0, Qt::UserRole + 1).value<QHash<QString, QVariant>>();
            // If the attribute were missing, the pattern would be empty and match every text, so
            // the rows that expect a refusal would fail.
            m_boundExpression = attributes.value(QStringLiteral("regExp")).toRegularExpression();
        }
        // match looks for a hit anywhere in the text, so the pattern itself has to cover the whole
        // of it; otherwise "1e3" would pass on its first digit.
        QCOMPARE(m_boundExpression.match(text).hasMatch(), accepted);
    }

    void storedRulesKeepTheirLabels()
    {
        auto widget = label();
        GxValueEvent event = boundEvent(QStringLiteral("text"), QStringLiteral("on"));
        event.processor.insert(QStringLiteral("dataType"), QStringLiteral("bool"));
        // The rules cover three sources for the shown text: a stored label wins over the slot's
        // own name, a value without a label takes the slot's name (0 gives "off"), and a value the
        // slot has no name for appears as the number 7.
        event.rules = {{{QStringLiteral("State"), 1}, {QStringLiteral("State_label"), QStringLiteral("Running")},
                        {QStringLiteral("text"), QStringLiteral("R")}},
                       {{QStringLiteral("State"), 0}, {QStringLiteral("text"), QStringLiteral("S")}},
                       {{QStringLiteral("State"), 7}, {QStringLiteral("text"), QStringLiteral("X")}}};
        EditEventDialog dialog(m_device->data, widget.get(), event);
        QCOMPARE(dialog.ruleTree()->topLevelItemCount(), 3);
        QCOMPARE(dialog.ruleTree()->topLevelItem(0)->text(0), QStringLiteral("Running"));
        QCOMPARE(dialog.ruleTree()->topLevelItem(1)->text(0), QStringLiteral("off"));
        QCOMPARE(dialog.ruleTree()->topLevelItem(2)->text(0), QStringLiteral("7"));

        // Deleting asks first; the last deletion empties the editor.
        BoxCloser closer;
        for (int i = 0; i < 3; ++i) {
            // Every deletion moves the next rule up to row 0, so taking the first item three times
            // removes them all.
            dialog.ruleTree()->setCurrentItem(dialog.ruleTree()->topLevelItem(0));
            dialog.deleteRule();
        }
        QCOMPARE(closer.texts, QStringList(3, QStringLiteral("Are you sure to delete rule?")));
        QCOMPARE(dialog.ruleTree()->topLevelItemCount(), 0);
        QVERIFY(!dialog.ruleObject());
        dialog.deleteRule();
        // With no rule left, deleteRule must return without asking, so the number of recorded
        // questions stays at 3.
        QCOMPARE(closer.texts.size(), 3);
    }

    void unofferedProcessorFallsBackToRules()
    {
        // A string conversion on a property that is not text: the rules take
        // its place, never an event without a processor.
        auto widget = label();
        GxValueEvent event = boundEvent(QStringLiteral("visible"), QStringLiteral("on"), QStringLiteral("ConvertToString"));
        event.processor.insert(QStringLiteral("formatString"), QStringLiteral("%s"));
        EditEventDialog dialog(m_device->data, widget.get(), event);
        const GxValueEvent result = dialog.valueEvent(widget.get());
        QCOMPARE(result.processor.value(QStringLiteral("value")).toString(), QStringLiteral("PassThrough"));
        // Only the processor is replaced; the binding to the slot survives the fallback.
        QCOMPARE(result.dataSource.value(QStringLiteral("slotName")).toString(), QStringLiteral("on"));
    }

    void userCodeIsStoredFromThePage()
    {
        auto widget = label();
        GxValueEvent event = boundEvent(QStringLiteral("visible"), QStringLiteral("on"));
        EditEventDialog dialog(m_device->data, widget.get(), event);
        QCOMPARE(dialog.codeObject()->jsCode(), EditEventDialog::defaultCode());
        auto* list = dialog.findChild<QComboBox*>(QStringLiteral("processorsList"));
        // For a property that is not text the list holds just PassThrough and UserDefine, so index
        // 1 is UserDefine.
        list->setCurrentIndex(1);
        QCOMPARE(dialog.findChild<QStackedWidget*>()->currentIndex(), int(EditEventDialog::UserDefinePage));

        QWebEngineView* code = dialog.codeEditorView();
        QTRY_VERIFY_WITH_TIMEOUT(pageReady(code), 20000);
        QCOMPARE(js(code->page(), QStringLiteral("document.getElementById('code').value")).toString(),
                 EditEventDialog::defaultCode());
        js(code->page(), QStringLiteral("document.getElementById('code').value = ''"));
        typeInto(code, QStringLiteral("function process(data) { return data ? 'ON' : 'OFF'; }"));
        // Leaving the page and coming back keeps the code.
        list->setCurrentIndex(0);
        list->setCurrentIndex(1);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        // The text was typed without waiting and lives in the page, so the dialog may finish only
        // after the page has answered. The accepted signal is therefore awaited, and the event is
        // read after it.
        dialog.onAccept();
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 10000);
        const GxValueEvent result = dialog.valueEvent(widget.get());
        QCOMPARE(result.processor.value(QStringLiteral("value")).toString(), QStringLiteral("UserDefine"));
        QCOMPARE(result.processor.value(QStringLiteral("userDefineCodes")).toString(),
                 QStringLiteral("function process(data) { return data ? 'ON' : 'OFF'; }"));
        QVERIFY(result.rules.isEmpty());
        // Accepting also has to save the window's geometry, under the organization name set in
        // initTestCase.
        QVERIFY(QSettings().contains(QStringLiteral("WindowState/Graphics/EditEventDialog/geometry")));
    }

    void okWithoutSlotWarns()
    {
        auto widget = label();
        GxValueEvent event;
        // The event names a property but has no data source, so the dialog opens without a slot.
        event.propName = QStringLiteral("text");
        EditEventDialog dialog(m_device->data, widget.get(), event);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        BoxCloser closer;
        // The warning blocks this call until the closer dismisses it, so its text is already
        // recorded when onAccept returns, and the dialog must not have been accepted.
        dialog.onAccept();
        QCOMPARE(closer.texts, QStringList{QStringLiteral("Slot is invalid.")});
        QCOMPARE(accepted.count(), 0);
        QVERIFY(dialog.valueEvent(widget.get()).processor.isEmpty());
    }
};

int main(int argc, char** argv)
{
    // Qt requires this attribute to be set before the application object exists; Qt WebEngine uses
    // it to share OpenGL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium reads these flags when the web engine starts, so they are set ahead of it. They let
    // the pages run on machines without a usable GPU or where the Chromium sandbox cannot start.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    QApplication app(argc, argv);
    // Declared after the application, so the test object and whatever it still holds are destroyed
    // while the application is alive.
    TstWebCodeEditors test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_web_code_editors.moc"
