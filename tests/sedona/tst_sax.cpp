/*
 * Tests how sedonaApp XML files are read, queried and written, and how components and links are
 * built from them in a device data. Sax::fromFile opens a file and gives null if it is absent,
 * malformed or has another root. Below it, ComponentElement objects walk the tree through
 * firstChild and nextSibling; each is new, belongs to the caller, and the walk ends at one that
 * reports isNull. buildComponents makes this walk to create the components. It has to run before
 * parseLinks or parseCompSlot, which resolve paths against the device data.
 */
#include "model2_support.h"

#include "component.h"
#include "link.h"
#include "sax.h"
#include "slot.h"

#include <QtTest>

#include <memory>

using namespace Model2Test;

namespace {

// The path is returned even if the file could not be opened; the test then fails when it reads the
// file. The file is closed when f goes out of scope, so the caller can read it at once.
QString writeText(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = QDir(dir.path()).filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    return path;
}

// A file that cannot be opened or parsed gives an empty document, which the callers notice by its
// missing root or elements.
QDomDocument readDocument(const QString& path)
{
    QDomDocument doc;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        doc.setContent(&f);
    return doc;
}

// Both sides of a comparison are written with the same indent here, so the layout of the files
// they came from does not matter.
QString elementText(const QDomElement& e)
{
    QString text;
    QTextStream out(&text);
    e.save(out, 1);
    return text;
}

// The reference kits with their checksums, as kit management hands them over.
QList<KitPart*> checksumParts(QList<KitPart>& storage)
{
    // The returned pointers refer to the elements of storage. The caller has to keep that list
    // alive, and must not add to or remove from it, for as long as the pointers are used.
    storage = referenceKits();
    QList<KitPart*> parts;
    for (KitPart& p : storage)
        parts.append(&p);
    return parts;
}

// Creates the components of the file's application in the device data, as the
// full data loader does.
void buildComponents(ComponentElement* element, ISedonaData* data)
{
    const int id = element->isApp() ? 0 : element->id();
    auto* info = new ComponentTreeInfo;
    // An unknown kit or type is -1, which would become 255 as a quint8, so it is replaced by 0.
    info->kitId = quint8(element->kitId(data) < 0 ? 0 : element->kitId(data));
    info->typeId = quint8(element->typeId(data) < 0 ? 0 : element->typeId(data));
    // The application's kit and type are fixed and do not depend on what the lookups above gave.
    if (element->isApp()) {
        info->kitId = SysKit;
        info->typeId = AppType;
    }
    info->name = element->isApp() ? QStringLiteral("app") : element->name();
    // A component directly below the app reports -1 as its parent, which becomes 0, the app's id.
    // Service therefore gets 0, while plat keeps its parent 1.
    info->parentId = element->isApp() ? NoParentId : quint16(element->parentId() < 0 ? 0 : element->parentId());
    info->permissions = element->permissions();
    info->kidIds = element->kidIds();
    // Created before the recursion below, so that a parent is in the data before its children.
    new Component(quint16(id), info, data);
    std::unique_ptr<ComponentElement> child(element->firstChild());
    while (!child->isNull()) {
        buildComponents(child.get(), data);
        // The argument is evaluated before reset deletes the old element, so the sibling is still
        // asked of a living object.
        child.reset(child->nextSibling());
    }
}

} // namespace

class TestSax : public QObject
{
    Q_OBJECT

private slots:
    void readsTheReferenceApplication()
    {
        ZEL_REQUIRE_REFERENCE();
        std::unique_ptr<Sax> sax(Sax::fromFile(referenceFile("app.sax")));
        QVERIFY(sax);
        // Counts the components at all depths but not the app element itself, hence 18 components
        // once they are built in the device data.
        QCOMPARE(sax->componentCount(), 17);
        QCOMPARE(sax->linkCount(), 3);
        const QList<KitPart*> kits = sax->kits();
        QCOMPARE(kits.size(), 11);
        QCOMPARE(kits.first()->name(), QStringLiteral("sys"));
        QCOMPARE(kits.last()->name(), QStringLiteral("types"));
        QCOMPARE(kits.first()->checksum(), 0u); // the file carries none
        QVERIFY(kits.first()->version().isNull());

        std::unique_ptr<ComponentElement> app(sax->appElement());
        QVERIFY(app->isApp());
        // Lists direct children only; those of service and play are not among them.
        QCOMPARE(app->kidIds(), (QList<quint16>{1, 10}));
        QCOMPARE(app->props().value("appName"), QStringLiteral("peerTest"));
        std::unique_ptr<ComponentElement> service(app->firstChild());
        QCOMPARE(service->name(), QStringLiteral("service"));
        QCOMPARE(service->id(), 1);
        QCOMPARE(service->parentId(), -1); // directly under "app"
        QCOMPARE(service->permissions(), quint8(127));
        std::unique_ptr<ComponentElement> plat(service->firstChild());
        QCOMPARE(plat->parentId(), 1);
        std::unique_ptr<ComponentElement> play(service->nextSibling());
        QCOMPARE(play->id(), 10);
        std::unique_ptr<ComponentElement> end(play->nextSibling());
        // The end of the siblings is an element that is null, not a null pointer, so it can be
        // asked directly.
        QVERIFY(end->isNull());
    }

    void writesTheKitListAndKeepsTheApplication()
    {
        ZEL_REQUIRE_REFERENCE();
        QTemporaryDir dir;
        std::unique_ptr<Sax> sax(Sax::fromFile(referenceFile("app.sax")));
        QVERIFY(sax);
        // Taken before the first write, to show later that writing leaves both parts of the tree
        // as they were.
        const QString originalApp = elementText(sax->app());
        const QString originalLinks = elementText(sax->linksElement());

        QList<KitPart> storage;
        QList<KitPart*> parts = checksumParts(storage);
        // The checksum has only six hex digits, so that the written file shows the padding to
        // eight: 00ab12cd.
        KitPart small(QStringLiteral("tiny"), 0xab12cdu, QString());
        parts.append(&small);
        // A null entry is to be skipped: 11 reference kits, tiny and this one give 12 kit
        // elements.
        parts.append(nullptr);

        const QString first = QDir(dir.path()).filePath("first.sax");
        // Putting a QDom node under another parent takes it away from its old one. If the writer
        // moved nodes instead of copying them, the first file would be complete and this second
        // one would lack them.
        const QString second = QDir(dir.path()).filePath("second.sax");
        QVERIFY(sax->generateSaxFile(first, parts));
        // The same object written again is still complete.
        QVERIFY(sax->generateSaxFile(second, parts));

        for (const QString& path : {first, second}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            // Compared byte by byte because parsing would hide the declaration, the line ends and
            // the indent of four blanks.
            QVERIFY(bytes.startsWith("<?xml version=\"1.0\"?>\n<sedonaApp>\n    <schema>"));
            const QDomDocument doc = readDocument(path);
            const QDomElement root = doc.documentElement();
            QCOMPARE(root.tagName(), QStringLiteral("sedonaApp"));
            const QDomElement schema = root.firstChildElement();
            // The order of schema, app and links matters: unusualFiles shows that links standing
            // before the app are not read.
            QCOMPARE(schema.tagName(), QStringLiteral("schema"));
            QCOMPARE(schema.nextSiblingElement().tagName(), QStringLiteral("app"));
            QCOMPARE(schema.nextSiblingElement().nextSiblingElement().tagName(), QStringLiteral("links"));
            const QDomNodeList kits = schema.elementsByTagName("kit");
            QCOMPARE(kits.count(), 12);
            QCOMPARE(kits.at(0).toElement().attribute("name"), QStringLiteral("sys"));
            QCOMPARE(kits.at(0).toElement().attribute("checksum"), QStringLiteral("d3984c51"));
            // Index 11 is tiny, appended after the 11 reference kits.
            QCOMPARE(kits.at(11).toElement().attribute("checksum"), QStringLiteral("00ab12cd"));
            QVERIFY(!kits.at(0).toElement().hasAttribute("version"));
            QCOMPARE(elementText(root.firstChildElement("app")), originalApp);
            QCOMPARE(elementText(root.firstChildElement("links")), originalLinks);
        }
        // The object still holds its own tree.
        QCOMPARE(sax->componentCount(), 17);
        QCOMPARE(sax->linkCount(), 3);

        // The written file reads back with the checksums.
        std::unique_ptr<Sax> again(Sax::fromFile(first));
        QVERIFY(again);
        QCOMPARE(again->kits().at(1)->checksum(), 0x397a84ddu);
        QCOMPARE(again->componentCount(), 17);

        // A file that cannot be written: false, and the earlier file stays whole.
        QVERIFY(!sax->generateSaxFile(QDir(dir.path()).filePath("missing/dir/x.sax"), parts));
        // The path is the directory itself, which cannot be opened as a file for writing.
        QVERIFY(!sax->generateSaxFile(dir.path(), parts));
        QCOMPARE(readDocument(first).documentElement().elementsByTagName("comp").count(), 17);
    }

    void usedKitsAndSchema()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        QTemporaryDir dir;
        std::unique_ptr<Sax> source(Sax::fromFile(referenceFile("app.sax")));
        QList<KitPart> storage;
        const QString path = QDir(dir.path()).filePath("app.sax");
        // Writes the reference application out with checksums first, so that schema and
        // getUsedKits work on a kit list that has them.
        QVERIFY(source->generateSaxFile(path, checksumParts(storage)));
        std::unique_ptr<Sax> sax(Sax::fromFile(path));
        QVERIFY(sax->schema(d.data));
        QCOMPARE(sax->schema(d.data), sax->schema(d.data));
        QStringList used = sax->getUsedKits(d.data);
        // Both lists are sorted before comparing, so this test sets no rule for the order of the
        // result.
        used.sort();
        // The kits of the components, with datetime and inet that they depend on.
        QStringList expected;
        for (const KitPart& p : referenceKits())
            expected << p.name();
        expected.sort();
        QCOMPARE(used, expected);
    }

    void buildsComponentsAndLinks()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        std::unique_ptr<Sax> sax(Sax::fromFile(referenceFile("app.sax")));
        std::unique_ptr<ComponentElement> app(sax->appElement());
        // parseLinks further down finds the ends of a link by path, so the components have to be
        // in the data already.
        buildComponents(app.get(), d.data);
        // The 17 components of the file plus the application itself.
        QCOMPARE(d.data->components().size(), 18);
        IComponent* adder = d.data->componentByPath("/play/adder");
        QVERIFY(adder);
        QCOMPARE(adder->typeAndName(), QStringLiteral("math::Add2[adder]"));

        std::unique_ptr<ComponentElement> rampElement(app->firstChild());
        // The app's first child is service, a folder of the sys kit, hence these two ids.
        QCOMPARE(rampElement->kitId(d.data), int(SysKit));
        QCOMPARE(rampElement->typeId(d.data), int(FolderType));

        QVERIFY(app->parseLinks(d.data));
        // The file has three links in all. Adder is an end of two of them, and the only link of
        // rampA leads to it.
        QCOMPARE(adder->links().size(), 2);
        IComponent* rampA = d.data->componentByPath("/play/rampA");
        QCOMPARE(rampA->links().size(), 1);
        const Link* l = rampA->links().first();
        QCOMPARE(l->from().first, rampA->id());
        // Link ends hold slot ids as quint8, and QCOMPARE wants the same type on both sides.
        QCOMPARE(l->from().second, quint8(rampA->lookupSlot("out")->id()));
        QCOMPARE(l->to().first, adder->id());
        QCOMPARE(l->to().second, quint8(adder->lookupSlot("in1")->id()));
        QVERIFY(adder->isDataLoaded(Links));
        // The file lists every link: components it names in none have none.
        IComponent* count = d.data->componentByPath("/play/count");
        QVERIFY(count->isDataLoaded(Links));
        QVERIFY(count->links().isEmpty());
        QVERIFY(d.data->appComponent()->isDescendantDataLoaded(Links));

        std::unique_ptr<ComponentElement> notApp(app->firstChild());
        // Links can be parsed from the application element only, and not without a device data.
        QVERIFY(!notApp->parseLinks(d.data));
        QVERIFY(!app->parseLinks(nullptr));
    }

    void compSlotPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("compId");
        QTest::newRow("resolved") << "/play/adder.in2" << true << 13;
        QTest::newRow("no slot name") << "/play/adder" << false << 0;
        QTest::newRow("two points") << "/play/adder.in2.x" << false << 0;
        QTest::newRow("no component") << "/play/nobody.in1" << false << 0;
        // Here the component is found and only the slot is missing, so its id 13 comes back
        // although the call fails.
        QTest::newRow("slot the type lacks") << "/play/adder.nope" << false << 13;
    }

    void compSlotPaths()
    {
        ZEL_REQUIRE_REFERENCE();
        QFETCH(QString, path);
        QFETCH(bool, ok);
        QFETCH(int, compId);
        Device d;
        std::unique_ptr<Sax> sax(Sax::fromFile(referenceFile("app.sax")));
        std::unique_ptr<ComponentElement> app(sax->appElement());
        buildComponents(app.get(), d.data);
        // Starts as the opposite of what is expected, so a call that left the flag untouched would
        // fail the test.
        bool resolved = !ok;
        const auto end = ComponentElement::parseCompSlot(d.data, path, &resolved);
        QCOMPARE(resolved, ok);
        // The flag has to be checked before the id is used: 0 stands for a failed lookup here, but
        // it is also the id of the application.
        QCOMPARE(int(end.first), compId);
        if (!ok)
            QCOMPARE(end.second, quint8(0));
    }

    void unusualFiles()
    {
        ZEL_REQUIRE_REFERENCE();
        QTemporaryDir dir;
        Device d;
        // Root children in another order, odd types, ids and props.
        const QString path = writeText(dir, "odd.sax",
                                       "<sedonaApp>\n"
                                       "<links><link from='/a.out' to='/b.in1'/></links>\n"
                                       "<extra/>\n"
                                       "<app>\n"
                                       "  <prop name='appName' val=''/>\n"
                                       "  <prop name='noVal'/>\n"
                                       "  <prop name='dup' val='1'/><prop name='dup' val='2'/>\n"
                                       "  <comp name='a' id='1' type='sysFolder'/>\n"
                                       "  <comp name='b' id='x' type='sys::Nope'/>\n"
                                       "  <comp name='c' id='3' type='math::Add2'>\n"
                                       "    <comp name='d' id='4' type='math::Add2'/>\n"
                                       "  </comp>\n"
                                       "</app>\n"
                                       "<schema><group><kit name='sys' checksum='D3984C51'/></group><kit name='bad' checksum='zz'/></schema>\n"
                                       "</sedonaApp>\n");
        std::unique_ptr<Sax> sax(Sax::fromFile(path));
        QVERIFY(sax);
        QCOMPARE(sax->componentCount(), 4); // all depths
        // One kit sits inside a group element and is found as well.
        QCOMPARE(sax->kits().size(), 2);
        // The file has the checksum in capitals; the case of hex digits makes no difference.
        QCOMPARE(sax->kits().at(0)->checksum(), 0xd3984c51u);
        // Text that is not a hex number reads as 0, the same as a checksum that is absent.
        QCOMPARE(sax->kits().at(1)->checksum(), 0u);
        std::unique_ptr<ComponentElement> app(sax->appElement());
        QCOMPARE(app->kidIds(), (QList<quint16>{1, 3})); // "x" left out
        const QHash<QString, QString> props = app->props();
        // value() gives an empty string for an absent name too, so contains is needed to tell an
        // empty val from a missing one.
        QVERIFY(props.contains("appName"));
        QCOMPARE(props.value("appName"), QString());
        QVERIFY(!props.contains("noVal"));
        QCOMPARE(props.value("dup"), QStringLiteral("2"));

        std::unique_ptr<ComponentElement> a(app->firstChild());
        // The type has no "::" between kit and type name, so neither can be found.
        QCOMPARE(a->kitId(d.data), -1);
        QCOMPARE(a->typeId(d.data), -1);
        std::unique_ptr<ComponentElement> b(a->nextSibling());
        QCOMPARE(b->kitId(d.data), int(SysKit));
        // The kit is known but has no such type, so only the second lookup gives -1.
        QCOMPARE(b->typeId(d.data), -1);
        QCOMPARE(b->id(), -1);
        QCOMPARE(b->kitId(nullptr), -1);

        // "links" before "app": not found after it, so no links are read.
        new Component(0, new ComponentTreeInfo{SysKit, AppType, "app", NoParentId, 255, {1}}, d.data);
        new Component(1, new ComponentTreeInfo{MathKit, Add2Type, "a", 0, 255, {}}, d.data);
        // True although nothing was read. Component 1 is not marked as having its links loaded,
        // unlike the unlinked components in buildsComponentsAndLinks, whose file did have a usable
        // list.
        QVERIFY(app->parseLinks(d.data));
        QVERIFY(!d.data->component(1)->isDataLoaded(Links));

        QVERIFY(!Sax::fromFile(QDir(dir.path()).filePath("absent.sax")));
        // Well-formed XML is required: app is still open when the root closes.
        QVERIFY(!Sax::fromFile(writeText(dir, "broken.sax", "<sedonaApp><app></sedonaApp>")));
        QVERIFY(!Sax::fromFile(writeText(dir, "other.sax", "<other/>")));
        std::unique_ptr<Sax> empty(Sax::fromFile(writeText(dir, "empty.sax", "<sedonaApp/>")));
        // The right root element alone is enough for a valid object, whose counts and kit list are
        // then empty.
        QVERIFY(empty);
        QCOMPARE(empty->componentCount(), 0);
        QCOMPARE(empty->linkCount(), 0);
        QVERIFY(empty->kits().isEmpty());
        std::unique_ptr<ComponentElement> none(empty->appElement());
        // Without an app element the caller still gets an object to own, and it has to ask isNull
        // before using it.
        QVERIFY(none->isNull());
    }
};

QTEST_MAIN(TestSax)
#include "tst_sax.moc"
