// Composite XML (writing, reading, checking) and the creation chain of a
// composite against a scripted proxy whose replies the test delivers, delays,
// reorders or refuses.

#include "offline_sheet_support.h"

#include "component.h"
#include "composite_component.h"
#include "composite_undo_commands.h"
#include "external_link_selection_dialog.h"
#include "move_component_helper.h"
#include "kit.h"
#include "component_type.h"
#include "link.h"
#include "schema.h"
#include "slot.h"
#include "value.h"
#include "sedona_proxy.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QUndoStack>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <utility>

namespace {

// A proxy without a connection: add, delete and link requests are recorded;
// the test answers adds through their listeners.
class ScriptedProxy : public SedonaProxy
{
    Q_OBJECT

public:
    // One recorded add request. The listener belongs to the record until answer() takes it out and
    // sets the pointer to null; position, name and configs stay readable afterwards for the
    // checks.
    struct Add
    {
        int x;
        int y;
        int kitId;
        int typeId;
        int parentId;
        QString name;
        QVariantHash configs;
        IDatagramListener* listener;
    };

    // The base class wants an address and a port; the requests overridden here record their
    // arguments and send nothing to it.
    explicit ScriptedProxy(ISedonaData* data)
        : SedonaProxy(QHostAddress::LocalHost, 0, QStringLiteral("scripted"))
        , m_data(data)
    {
    }
    // Frees the listeners of requests that were never answered. Answered ones are null by now, and
    // deleting null does nothing.
    ~ScriptedProxy() override
    {
        for (const Add& a : std::as_const(adds))
            delete a.listener;
    }
    ISedonaData* getData() override { return m_data; }
    void onAddComponent(int x, int y, int kitId, int typeId, int parentId, QString name, QVariant& configs,
                        IDatagramListener* listener) override
    {
        // Refuses a single request and then accepts again, so a test can refuse a copy and still
        // see the restoring add that follows. The refused request is not recorded, and the
        // deletion of its listener without a reply is the only sign the sender gets.
        if (refuseNext) {
            refuseNext = false;
            delete listener;
            return;
        }
        adds.append({x, y, kitId, typeId, parentId, name, configs.toHash(), listener});
    }
    void onDeleteComponent(QList<quint16> ids) override { deletes << ids; }
    void onLinkComponent(QPair<quint16, quint8> from, QPair<quint16, quint8> to, IDatagramListener* l) override
    {
        // Link requests get no reply in these tests, so the listener is freed at once and just the
        // two ends are kept.
        delete l;
        linked << qMakePair(from, to);
    }

    // Answers the add request at index with a new component of the given id
    // (made in the device data first when inData).
    void answer(int index, quint16 id, bool inData = true)
    {
        // A copy and not a reference, because the reply can make the composite send its next add
        // from inside onDatagramResponded. That appends to adds and may move its storage. The
        // pointer in the list is cleared first, so that the destructor does not delete the
        // listener a second time.
        const Add a = adds[index];
        adds[index].listener = nullptr;
        // Built before the reply goes out, so the composite finds the new component in the device
        // data at once. With inData false the reply runs ahead of the data, and the test adds the
        // component later by itself.
        if (inData)
            new Component(id, Model2Test::info(quint8(a.kitId), quint8(a.typeId), a.name, quint16(a.parentId)), m_data,
                          a.x, a.y);
        // The reply is 'A', the request index and the new id in big-endian order: request 1
        // answered with id 300 (0x012C) gives 'A', 01, 01, 2C. The index has to fit one byte.
        QByteArray payload;
        payload.append('A');
        payload.append(char(index));
        char idBytes[2];
        qToBigEndian<quint16>(id, idBytes);
        payload.append(idBytes, 2);
        a.listener->onDatagramResponded(quint8(index), 'A', payload);
        delete a.listener;
    }

    QList<Add> adds;
    QList<QList<quint16>> deletes;
    QList<QPair<QPair<quint16, quint8>, QPair<quint16, quint8>>> linked;
    bool refuseNext = false;

private:
    ISedonaData* m_data;
};

using OfflineSheet::Device;
using OfflineSheet::MathKit;
using OfflineSheet::SysKit;
using OfflineSheet::TestKit;

// Type ids in the test kit.
constexpr quint8 FacetsType = 0;
constexpr quint8 PalType = 1;

// Wraps components and links in a composite whose base point is (2, 3), the point that position
// offsets are counted from. Both texts go into one arg() call, so a percent sign with a digit
// inside the components is not taken for the place of the links.
QString compositeText(const QString& comps, const QString& links = QString())
{
    return QStringLiteral("<sedonaComposite><schema/><composite><prop name=\"baseX\" value=\"2\"/>"
                          "<prop name=\"baseY\" value=\"3\"/>%1</composite><links>%2</links></sedonaComposite>")
        .arg(comps, links);
}

} // namespace

// Each test starts with a new device, proxy, application and folder from init(). Undo commands and
// composites act on the proxy, which records what would be sent, and the test plays the controller
// by calling answer(). Modal dialogs are closed by a timer, as exec() would otherwise hold the
// test for good.
class TestComposite : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Device> m_device;
    std::unique_ptr<ScriptedProxy> m_proxy;
    Component* m_app = nullptr;
    Component* m_folder = nullptr;
    QTimer m_dialogCloser;
    int m_dialogsSeen = 0;
    // What the closer does with a modal dialog: true accepts it.
    bool m_acceptDialogs = true;
    // Run by the closer before it answers a dialog (the world changing while
    // the dialog is open).
    std::function<void()> m_whileDialogOpen;

    ISedonaData* data() const { return m_device->data; }

    // A component "a" (5) fed by an outside one "c" (7) in the folder; the
    // composite text of "a" with that link.
    QString linkedComponentText(bool outsideLinksLoaded)
    {
        // Component 7 exists in the device data but is not among the composite's components, which
        // makes the link from 7.2 (b8) to 5.3 (s16) an outside one. Component 5 is left for the
        // caller to add where the test needs it.
        Component* outside = m_device->add(7, TestKit, FacetsType, QStringLiteral("c"), 1);
        // An empty list counts as loaded. Without this call the working copy of a move has to load
        // the links of "c" first, which the test for cancelled loading depends on.
        if (outsideLinksLoaded)
            outside->updateLinks({});
        const QString link = QStringLiteral("<link from=\"7.2\" fromSlotName=\"wstest::Facets.b8\" fromRefPath=\"/folder/c.b8\" "
                                            "to=\"5.3\" toSlotName=\"wstest::Facets.s16\"/>");
        return compositeText(QStringLiteral("<comp type=\"wstest::Facets\" refId=\"5\" origName=\"a\"/>"), link);
    }
    // A move's undo step from the folder (1) to the application (0): remove
    // the source, create the copy, put the source back when that fails.
    AddCompositeComponentsCommand* pushMove(QUndoStack& stack, const QString& xml)
    {
        // Source and target read the same text and differ in the parent they create under: 1 is
        // the folder to go back to, 0 the application to move to.
        auto* source = new CompositeComponent(1, m_proxy.get());
        source->setData(xml.toUtf8());
        auto* target = new CompositeComponent(0, m_proxy.get());
        target->setData(xml.toUtf8());
        // Child commands are redone in the order they were added and undone in reverse. The
        // removal is therefore made first, so that the delete goes out before the copy is created.
        // The stack owns the macro, and the macro owns its children, so the returned pointer lives
        // only as long as the stack keeps the step.
        auto* macro = new QUndoCommand;
        new RemoveComponentCommand(source, data(), macro);
        auto* add = new AddCompositeComponentsCommand(target, data(), macro);
        // Set before the push, because push() runs redo at once and a refused add can fail the
        // creation before push() returns.
        add->setRestoreOnFailure(source);
        stack.push(macro);
        return add;
    }

private slots:
    void initTestCase()
    {
        m_dialogCloser.setInterval(10);
        // A modal dialog runs its own event loop, and this timer keeps firing inside it. Each tick
        // handles at most the active modal dialog and counts it, so m_dialogsSeen tells how often
        // the user would have been asked.
        connect(&m_dialogCloser, &QTimer::timeout, this, [this] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++m_dialogsSeen;
                // The hook is taken out before it runs, so it acts on one dialog only and is not
                // entered again by a later tick.
                if (m_whileDialogOpen)
                    std::exchange(m_whileDialogOpen, nullptr)();
                // Only the link question can be accepted, through the same doSave() the dialog
                // tests call. Other modal dialogs are rejected whatever m_acceptDialogs says.
                if (auto* ext = qobject_cast<ExternalLinkSelectionDialog*>(d); ext && m_acceptDialogs)
                    ext->doSave();
                else
                    d->reject();
            }
        });
        m_dialogCloser.start();
    }

    void init()
    {
        m_device = std::make_unique<Device>();
        QVERIFY(m_device->schemaBuilt);
        m_proxy = std::make_unique<ScriptedProxy>(m_device->data);
        // The device data gets the proxy as its parent for the length of the test; cleanup()
        // undoes this before either is destroyed.
        m_device->data->setParent(m_proxy.get());
        // The application is the root and carries 0xFFFF where other components carry a parent id.
        // Application and folder name their children in advance: the folder lists 5 to 8, the ids
        // the tests later add under it.
        m_app = new Component(0, Model2Test::info(SysKit, 0, QStringLiteral("app"), 0xFFFF, {1}), data());
        m_folder = new Component(1, Model2Test::info(SysKit, 1, QStringLiteral("folder"), 0, {5, 6, 7, 8}), data());
        m_dialogsSeen = 0;
        m_acceptDialogs = true;
        m_whileDialogOpen = nullptr;
    }

    void cleanup()
    {
        // The proxy would delete the data as its child, and Device deletes it as well. Taking the
        // parent away first leaves a single owner. The proxy then goes before the device, since it
        // still points at the data.
        m_device->data->setParent(nullptr);
        m_proxy.reset();
        m_device.reset();
    }

    // Pins the written text character by character, including indentation and attribute order, and
    // then reads it back. The position is stored in the meta value as a signed decimal number,
    // which is why the expected text converts buildMeta(4, 7) to qint32.
    void writesOneComponentExactly()
    {
        Component* pal = m_device->add(5, TestKit, PalType, QStringLiteral("p1"), 1);
        pal->setPosition(4, 7);
        CompositeComponentXmlBuilder builder(m_proxy.get(), true);
        const QString xml = builder.build({pal}, {{QStringLiteral("baseX"), QStringLiteral("4")}});
        const QString expected = QStringLiteral(
            "<sedonaComposite recursive=\"1\">\n"
            "  <schema>\n"
            "    <kit name=\"wstest\" checksum=\"%1\"/>\n"
            "  </schema>\n"
            "  <composite>\n"
            "    <prop name=\"baseX\" value=\"4\"/>\n"
            "    <comp type=\"wstest::Pal\" refId=\"5\" origName=\"p1\">\n"
            "      <prop name=\"meta\" value=\"%2\" refId=\"0\"/>\n"
            "    </comp>\n"
            "  </composite>\n"
            "  <links/>\n"
            "</sedonaComposite>\n")
                                     .arg(pal->kit()->checksum())
                                     .arg(qint32(ISoxCommander::buildMeta(4, 7)));
        QCOMPARE(xml, expected);

        CompositeComponent reader(1, m_proxy.get());
        reader.setData(xml.toUtf8());
        QCOMPARE(reader.refIds(), QSet<quint16>{5});
        QVERIFY(reader.links().isEmpty());
        QVERIFY(reader.isRecursive());
        // Only baseX was given to the builder, so the missing baseY reads as 0, and a composite
        // without a stored size reports (-1, -1).
        QCOMPARE(reader.basePoint(), QPoint(4, 0));
        QCOMPARE(reader.size(), QSize(-1, -1));
        QStringList errors;
        // The two modes check different parts: with true the kits of the schema and their
        // checksums, with false the components, properties and links.
        QVERIFY2(reader.validate(&errors, true), qPrintable(errors.join(';')));
        QVERIFY(reader.validate(&errors, false));
    }

    void writesLinksOnceAndKeepsSecretsOut()
    {
        Component* a = m_device->add(5, TestKit, FacetsType, QStringLiteral("a"), 1);
        Component* b = m_device->add(6, TestKit, FacetsType, QStringLiteral("b"), 1);
        Component* outside = m_device->add(7, TestKit, FacetsType, QStringLiteral("c"), 1);
        // A recognisable value in a slot with the password facet; neither the value nor the slot
        // name may turn up in the text.
        a->lookupValue(QStringLiteral("pass"))->decodeString(QStringLiteral("hunter2"));
        // a.b8 -> b.s16 sits in both link lists; a.b8 -> c.s16 leaves the set.
        const quint8 b8 = quint8(a->lookupSlot(QStringLiteral("b8"))->id());
        const quint8 s16 = quint8(a->lookupSlot(QStringLiteral("s16"))->id());
        // Each component is handed Link objects of its own, so the link 5.b8 to 6.s16 exists as
        // two objects with equal ends. The builder has to recognise it by its ends and not by its
        // address: three entries in the lists of a and b become two link elements.
        const QList<Link*> ab = {new Link(5, b8, 6, s16), new Link(5, b8, 7, s16)};
        a->updateLinks(ab);
        b->updateLinks({new Link(5, b8, 6, s16)});
        outside->updateLinks({new Link(5, b8, 7, s16)});
        CompositeComponentXmlBuilder builder(m_proxy.get(), false);
        const QString xml = builder.build({a, b}, {});
        QCOMPARE(xml.count(QStringLiteral("<link ")), 2);
        QVERIFY(!xml.contains(QStringLiteral("hunter2")));
        QVERIFY(!xml.contains(QStringLiteral("name=\"pass\"")));
        // A readonly config slot is written; a hidden one too (only actions and
        // readonly runtime slots are left out).
        QVERIFY(xml.contains(QStringLiteral("name=\"roLevel\"")));
        QVERIFY(!xml.contains(QStringLiteral("recursive")));

        CompositeComponent reader(1, m_proxy.get());
        reader.setData(xml.toUtf8());
        QCOMPARE(reader.refIds(), (QSet<quint16>{5, 6}));
        QCOMPARE(reader.links().size(), 2);
        // Of the two links, only the one to component 7 has an end outside {5, 6}. The inside end
        // is given by a path relative to the composite, the outside end by its full path. The
        // returned objects belong to the caller, hence the qDeleteAll below.
        const QList<LinkData*> ext = reader.externalLinks();
        QCOMPARE(ext.size(), 1);
        QCOMPARE(ext.first()->fromPath, QStringLiteral("a.b8"));
        QCOMPARE(ext.first()->toPath, QStringLiteral("/folder/c.s16"));
        QCOMPARE(ext.first()->toSlotName, QStringLiteral("wstest::Facets.s16"));
        qDeleteAll(ext);
    }

    // The schemaMode column chooses which half of validate() runs, and the error column holds the
    // start of the expected message. An empty error means that no message is expected, which does
    // not by itself mean success: "schema missing" fails without one.
    void validationTexts_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("schemaMode");
        QTest::addColumn<QString>("error");
        const QString pal = QStringLiteral("<comp type=\"wstest::Pal\" refId=\"5\" origName=\"p\"/>");
        QTest::newRow("good") << compositeText(pal) << false << QString();
        QTest::newRow("unknown type") << compositeText(QStringLiteral("<comp type=\"wstest::Nope\" refId=\"5\"/>")) << false
                                      << QStringLiteral("can not find component type by name: wstest::Nope");
        QTest::newRow("unknown prop")
            << compositeText(QStringLiteral("<comp type=\"wstest::Pal\" refId=\"5\"><prop name=\"zz\" value=\"1\"/></comp>"))
            << false << QStringLiteral("can not find slot by name: zzon component type: wstest::Pal");
        QTest::newRow("bad slot qname")
            << compositeText(pal, QStringLiteral("<link from=\"5.0\" fromSlotName=\"\" to=\"5.0\" toSlotName=\"x\"/>"))
            << false << QStringLiteral("invalid slot qname: ");
        QTest::newRow("unknown link slot")
            << compositeText(pal, QStringLiteral("<link from=\"5.0\" fromSlotName=\"wstest::Pal.zz\" to=\"5.0\" "
                                                 "toSlotName=\"wstest::Pal.meta\"/>"))
            << false << QStringLiteral("can not find slot by name:zz on component type: wstest::Pal");
        QTest::newRow("link end without dot")
            << compositeText(pal, QStringLiteral("<link from=\"5\" fromSlotName=\"wstest::Pal.meta\" to=\"5.0\" "
                                                 "toSlotName=\"wstest::Pal.meta\"/>"))
            << false << QStringLiteral("invalid link: 5 to 5.0");
        // The same element twice gives refId 5 twice, and the second one is refused.
        QTest::newRow("duplicate refId") << compositeText(pal + pal) << false << QStringLiteral("invalid or duplicate refId: 5");
        // A missing refId is read as 0, which is refused with the same message as a duplicate.
        QTest::newRow("missing refId") << compositeText(QStringLiteral("<comp type=\"wstest::Pal\" origName=\"p\"/>"))
                                       << false << QStringLiteral("invalid or duplicate refId: 0");
        QTest::newRow("not xml") << QStringLiteral("<sedonaComposite><composite>") << false
                                 << QStringLiteral("invalid composite data at line");
        QTest::newRow("wrong root") << QStringLiteral("<other/>") << false
                                    << QStringLiteral("invalid composite components data format");
        QTest::newRow("unknown kit")
            << QStringLiteral("<sedonaComposite><schema><kit name=\"nokit\" checksum=\"1\"/></schema></sedonaComposite>")
            << true << QStringLiteral("can not find kit by name: nokit");
        QTest::newRow("checksum")
            << QStringLiteral("<sedonaComposite><schema><kit name=\"wstest\" checksum=\"1\"/></schema></sedonaComposite>")
            << true << QStringLiteral("kit(wstest) checksum does not match: 1is expected, not 0000cafe");
        QTest::newRow("schema missing") << QStringLiteral("<sedonaComposite/>") << true << QString();
    }

    void validationTexts()
    {
        QFETCH(QString, xml);
        QFETCH(bool, schemaMode);
        QFETCH(QString, error);
        CompositeComponent reader(1, m_proxy.get());
        reader.setData(xml.toUtf8());
        QStringList errors;
        const bool ok = reader.validate(&errors, schemaMode);
        // The row name decides together with the empty error, because "schema missing" also has no
        // message and yet must fail.
        const bool expectOk = error.isEmpty() && QByteArray(QTest::currentDataTag()) == "good";
        QCOMPARE(ok, expectOk);
        if (error.isEmpty()) {
            QVERIFY(errors.isEmpty());
        } else {
            QCOMPARE(errors.size(), 1);
            // Compared by its beginning, since a message may go on: the text for malformed XML
            // continues after "at line".
            QVERIFY2(errors.first().startsWith(error), qPrintable(errors.first()));
        }
    }

    void cleanupRemovesFirstUuidOnly()
    {
        // The rule is one uuid per component and not per document: u1 goes from the outer
        // component and u3 from the nested one, while u2, the second in the outer one, stays.
        // Malformed text, and a document that is no composite, give an empty result.
        const QString xml = compositeText(QStringLiteral(
            "<comp type=\"a\" refId=\"1\"><prop name=\"uuid\" value=\"u1\"/><prop name=\"uuid\" value=\"u2\"/>"
            "<comp type=\"b\" refId=\"2\"><prop name=\"uuid\" value=\"u3\"/></comp></comp>"));
        const QString cleaned = CompositeComponent::cleanupData(xml);
        QVERIFY(!cleaned.contains(QStringLiteral("u1")));
        QVERIFY(cleaned.contains(QStringLiteral("u2")));
        QVERIFY(!cleaned.contains(QStringLiteral("u3")));
        QVERIFY(CompositeComponent::cleanupData(QStringLiteral("<x/>")).isEmpty());
        QVERIFY(CompositeComponent::cleanupData(QStringLiteral("<x")).isEmpty());
    }

    // A parent with a nested child and a link between them: adds go out
    // parent first, the child's after the parent's reply, and the link only
    // once every component exists in the device data.
    void creationChainOrder()
    {
        const QString xml = compositeText(
            QStringLiteral("<comp type=\"wstest::Facets\" refId=\"20\" origName=\"top\">"
                           "<prop name=\"meta\" value=\"%1\"/><prop name=\"level\" value=\"hi\"/>"
                           "<prop name=\"s16\" value=\"9\" type=\"runtime\"/>"
                           "<comp type=\"wstest::Facets\" refId=\"21\" origName=\"kid\"/></comp>")
                .arg(qint32(ISoxCommander::buildMeta(2, 3))),
            QStringLiteral("<link from=\"20.2\" fromSlotName=\"wstest::Facets.b8\" to=\"21.3\" "
                           "toSlotName=\"wstest::Facets.s16\"/>"));
        auto* composite = new CompositeComponent(1, m_proxy.get());
        // The target replaces the base point (2, 3), so positions shift by (8, 7). The top
        // component's meta cell (2, 3) becomes (10, 10).
        const QPoint target(10, 10);
        composite->setData(xml.toUtf8(), &target);
        QUndoStack stack;
        stack.push(new AddCompositeComponentsCommand(composite, data()));
        // The nested child cannot be sent yet, because its request needs the parent's new id,
        // which only the reply brings.
        QCOMPARE(m_proxy->adds.size(), 1);
        QCOMPARE(m_proxy->adds[0].parentId, 1);
        // Offset = target - base (2, 3).
        QCOMPARE(QPoint(m_proxy->adds[0].x, m_proxy->adds[0].y), QPoint(10, 10));
        QCOMPARE(m_proxy->adds[0].configs.value(QStringLiteral("level")).toString(), QStringLiteral("hi"));
        // The property is marked as runtime in the text, so it is not passed on as a configuration
        // value of the new component.
        QVERIFY(!m_proxy->adds[0].configs.contains(QStringLiteral("s16")));
        QCOMPARE(m_proxy->adds[0].name, QStringLiteral("top"));

        // The reply arrives before the device data has the component: the
        // child is asked for, no link yet.
        m_proxy->answer(0, 40, true);
        QCOMPARE(m_proxy->adds.size(), 2);
        QCOMPARE(m_proxy->adds[1].parentId, 40);
        QVERIFY(m_proxy->linked.isEmpty());
        // Both ids are known now, but component 41 is not in the device data, so the link has to
        // wait.
        m_proxy->answer(1, 41, false);
        QVERIFY(m_proxy->linked.isEmpty());
        // The child reaches the device data late: the retry timer makes the link.
        new Component(41, Model2Test::info(TestKit, FacetsType, QStringLiteral("kid"), 40), data());
        // The macro keeps the event loop turning while it checks, which lets the retry timer fire;
        // a plain comparison here would come too early.
        QTRY_COMPARE(m_proxy->linked.size(), 1);
        ComponentType* facets = data()->schema()->lookupType(QStringLiteral("wstest::Facets"));
        const quint8 b8 = quint8(facets->lookupSlot(QStringLiteral("b8"))->id());
        const quint8 s16 = quint8(facets->lookupSlot(QStringLiteral("s16"))->id());
        // The link text names 20 and 21; the request must carry the new ids 40 and 41 instead.
        QCOMPARE(m_proxy->linked.first(), qMakePair(qMakePair(quint16(40), b8), qMakePair(quint16(41), s16)));

        // Undo deletes exactly the created top-level component.
        stack.undo();
        // The nested component 41 is not listed, as it goes with its parent 40.
        QCOMPARE(m_proxy->deletes, QList<QList<quint16>>{{40}});
    }

    void undoBeforeAnyReplyDeletesNothingAndTakesBackLateReplies()
    {
        // Two siblings need no reply from each other, so both adds go out at once and can be
        // answered in either order. When the undo comes, one has its id (50) and the other has
        // none yet.
        const QString xml = compositeText(QStringLiteral("<comp type=\"wstest::Pal\" refId=\"5\" origName=\"p\"/>"
                                                         "<comp type=\"wstest::Pal\" refId=\"6\" origName=\"q\"/>"));
        auto* composite = new CompositeComponent(1, m_proxy.get());
        composite->setData(xml.toUtf8());
        QUndoStack stack;
        stack.push(new AddCompositeComponentsCommand(composite, data()));
        QCOMPARE(m_proxy->adds.size(), 2);
        m_proxy->answer(1, 50);
        stack.undo();
        QCOMPARE(m_proxy->deletes, QList<QList<quint16>>{{50}});
        // The other reply comes after the undo: that component is taken back too.
        m_proxy->answer(0, 51);
        // The composite has to keep listening after the undo: the controller has created 51 by
        // then, and only this late reply tells which id to delete.
        QCOMPARE(m_proxy->deletes.size(), 2);
        QCOMPARE(m_proxy->deletes.last(), QList<quint16>{51});
    }

    // A composite larger than a slice sends its adds over several turns of
    // the event loop, in document order with the same names and cells, and
    // makes every link once all are created; undone half-way, nothing more
    // is sent and the created ones are taken back.
    void largePasteIsSentInSlices_data()
    {
        QTest::addColumn<bool>("undoHalfWay");
        QTest::newRow("whole") << false;
        QTest::newRow("undone") << true;
    }
    void largePasteIsSentInSlices()
    {
        QFETCH(bool, undoHalfWay);
        // More components than one slice takes, and few enough for the request index to fit the
        // single byte of a reply.
        constexpr int Count = 80;
        QString comps;
        QString links;
        for (int i = 0; i < Count; ++i) {
            comps += QStringLiteral("<comp type=\"wstest::Facets\" refId=\"%1\" origName=\"f%2\">"
                                    "<prop name=\"meta\" value=\"%3\"/></comp>")
                         .arg(100 + i)
                         .arg(i)
                         .arg(qint32(ISoxCommander::buildMeta(2 + (i % 10) * 10, 3 + (i / 10) * 6)));
            // Each component after the first is fed by the one before it, so 80 components give 79
            // links, and many of them join components of different slices.
            if (i > 0)
                links += QStringLiteral("<link from=\"%1.2\" fromSlotName=\"wstest::Facets.b8\" to=\"%2.3\" "
                                        "toSlotName=\"wstest::Facets.s16\"/>")
                             .arg(100 + i - 1)
                             .arg(100 + i);
        }
        auto* composite = new CompositeComponent(1, m_proxy.get());
        const QPoint target(10, 10);
        composite->setData(compositeText(comps, links).toUtf8(), &target);
        QCOMPARE(composite->links().size(), Count - 1);
        QCOMPARE(composite->links().first()->fromPath, QStringLiteral("f0.b8"));
        QCOMPARE(composite->links().last()->toPath, QStringLiteral("f%1.s16").arg(Count - 1));
        QUndoStack stack;
        stack.push(new AddCompositeComponentsCommand(composite, data()));
        const int firstSlice = m_proxy->adds.size();
        // The slice size itself is not pinned. It only has to be cut somewhere between the first
        // add and the last.
        QVERIFY2(firstSlice > 0 && firstSlice < Count, qPrintable(QString::number(firstSlice)));
        if (undoHalfWay) {
            m_proxy->answer(0, 200);
            stack.undo();
            // Slices still waiting would be sent in these turns of the event loop, so an unchanged
            // count shows that the undo dropped them.
            for (int turn = 0; turn < 20; ++turn)
                QCoreApplication::processEvents();
            QCOMPARE(m_proxy->adds.size(), firstSlice);
            QCOMPARE(m_proxy->deletes, QList<QList<quint16>>{{200}});
            return;
        }
        QTRY_COMPARE(m_proxy->adds.size(), Count);
        for (int i = 0; i < Count; ++i) {
            QCOMPARE(m_proxy->adds[i].name, QStringLiteral("f%1").arg(i));
            // Offset = target - base (2, 3).
            QCOMPARE(QPoint(m_proxy->adds[i].x, m_proxy->adds[i].y), QPoint(10 + (i % 10) * 10, 10 + (i / 10) * 6));
        }
        for (int i = 0; i < Count; ++i)
            m_proxy->answer(i, quint16(300 + i));
        QTRY_COMPARE(m_proxy->linked.size(), Count - 1);
        ComponentType* facets = data()->schema()->lookupType(QStringLiteral("wstest::Facets"));
        const quint8 b8 = quint8(facets->lookupSlot(QStringLiteral("b8"))->id());
        const quint8 s16 = quint8(facets->lookupSlot(QStringLiteral("s16"))->id());
        // Looks for each link anywhere in the list, since the order in which links are made is not
        // fixed.
        for (int i = 1; i < Count; ++i)
            QVERIFY(m_proxy->linked.contains(qMakePair(qMakePair(quint16(300 + i - 1), b8), qMakePair(quint16(300 + i), s16))));
    }

    void pasteShiftsOffOccupiedCells()
    {
        // Base cell and the next one on the diagonal are both taken. The paste goes from (2, 3) to
        // (3, 4) and then to (4, 5), the first free cell.
        m_device->add(5, TestKit, PalType, QStringLiteral("p1"), 1)->setPosition(2, 3);
        m_device->add(6, TestKit, PalType, QStringLiteral("p2"), 1)->setPosition(3, 4);
        const QString xml = compositeText(QStringLiteral("<comp type=\"wstest::Pal\" refId=\"5\" origName=\"p1\">"
                                                         "<prop name=\"meta\" value=\"%1\"/></comp>")
                                              .arg(qint32(ISoxCommander::buildMeta(2, 3))));
        CompositeComponent composite(1, m_proxy.get());
        composite.setData(xml.toUtf8());
        QVERIFY(composite.create(true));
        QCOMPARE(m_proxy->adds.size(), 1);
        QCOMPARE(QPoint(m_proxy->adds[0].x, m_proxy->adds[0].y), QPoint(4, 5));
        // The name is derived from the original and not taken.
        QVERIFY(m_proxy->adds[0].name != QStringLiteral("p1"));
        QVERIFY(m_proxy->adds[0].name.startsWith(QStringLiteral("p")));
    }

    void refusedCreationRestoresTheMovedSource()
    {
        // The move's macro: remove the source, create the copy; the proxy
        // refuses the copy, so the source is created again.
        const QString xml = compositeText(QStringLiteral("<comp type=\"wstest::Pal\" refId=\"5\" origName=\"p\"/>"));
        m_device->add(5, TestKit, PalType, QStringLiteral("p"), 1);
        // Set before the move is pushed, because the push sends the delete and the add straight
        // away.
        m_proxy->refuseNext = true;
        QUndoStack stack;
        AddCompositeComponentsCommand* add = pushMove(stack, xml);
        QCOMPARE(m_proxy->deletes, QList<QList<quint16>>{{5}});
        QVERIFY(add->sourceRestored());
        // The refused copy is not recorded, so the one add seen here is the restoring one, and its
        // parent is the folder (1) and not the application (0).
        QCOMPARE(m_proxy->adds.size(), 1);
        QCOMPARE(m_proxy->adds[0].parentId, 1);
    }

    void externalLinksAskTheUser()
    {
        Component* outside = m_device->add(7, TestKit, FacetsType, QStringLiteral("c"), 1);
        outside->updateLinks({});
        const QString link = QStringLiteral("<link from=\"7.2\" fromSlotName=\"wstest::Facets.b8\" fromRefPath=\"/folder/c.b8\" "
                                            "to=\"5.3\" toSlotName=\"wstest::Facets.s16\"/>");
        const QString xml = compositeText(QStringLiteral("<comp type=\"wstest::Facets\" refId=\"5\" origName=\"a\"/>"), link);
        // Cancelled: nothing is created.
        m_acceptDialogs = false;
        CompositeComponent cancelled(1, m_proxy.get());
        cancelled.setData(xml.toUtf8());
        QSignalSpy failed(&cancelled, &CompositeComponent::creationFailed);
        // The question comes from the event loop, after the caller returned.
        QVERIFY(cancelled.create(true));
        // create() returning true only means that the work has begun. The question is still to
        // come, so a caller has to wait for creationFailed or for the adds.
        QCOMPARE(m_dialogsSeen, 0);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(m_dialogsSeen, 1);
        QVERIFY(m_proxy->adds.isEmpty());
        // Saved: created, and the outside link made once the copy exists.
        m_acceptDialogs = true;
        CompositeComponent saved(1, m_proxy.get());
        saved.setData(xml.toUtf8());
        QVERIFY(saved.create(true));
        QTRY_COMPARE(m_proxy->adds.size(), 1);
        m_proxy->answer(0, 60);
        QCOMPARE(m_proxy->linked.size(), 1);
        ComponentType* facets = data()->schema()->lookupType(QStringLiteral("wstest::Facets"));
        const quint8 b8 = quint8(facets->lookupSlot(QStringLiteral("b8"))->id());
        const quint8 s16 = quint8(facets->lookupSlot(QStringLiteral("s16"))->id());
        // The inside end is rewritten from the old id 5 to the new id 60, while the outside end
        // keeps its id 7.
        QCOMPARE(m_proxy->linked.first(), qMakePair(qMakePair(quint16(7), b8), qMakePair(quint16(60), s16)));
    }

    // A move of a component with an outside link: the link question comes
    // once; Abort puts the source back with its link and asks nothing more.
    void cancelledMoveRestoresItsSourceAskingOnce()
    {
        const QString xml = linkedComponentText(true);
        m_device->add(5, TestKit, FacetsType, QStringLiteral("a"), 1);
        m_acceptDialogs = false;
        QUndoStack stack;
        AddCompositeComponentsCommand* add = pushMove(stack, xml);
        QCOMPARE(m_proxy->deletes, QList<QList<quint16>>{{5}});
        QTRY_VERIFY(add->sourceRestored());
        // Several ticks of the dialog closer, so that a second question asked during the restoring
        // would be opened and counted.
        QTest::qWait(50);
        QCOMPARE(m_dialogsSeen, 1);
        QCOMPARE(m_proxy->adds.size(), 1);
        QCOMPARE(m_proxy->adds[0].parentId, 1);
        // The restored source gets its outside link back.
        m_proxy->answer(0, 61);
        QCOMPARE(m_proxy->linked.size(), 1);
        QCOMPARE(m_proxy->linked.first().first.first, quint16(7));
        QCOMPARE(m_proxy->linked.first().second.first, quint16(61));
    }

    // A refused child of a moved block: the partial copy is taken back before
    // the source is created again, so the controller holds one of it.
    void refusedNestedChildOfAMoveLeavesNoDuplicate()
    {
        m_device->add(5, TestKit, PalType, QStringLiteral("p"), 1);
        const QString xml = compositeText(QStringLiteral("<comp type=\"wstest::Pal\" refId=\"5\" origName=\"p\">"
                                                         "<comp type=\"wstest::Pal\" refId=\"6\" origName=\"k\"/></comp>"));
        QUndoStack stack;
        AddCompositeComponentsCommand* add = pushMove(stack, xml);
        QCOMPARE(m_proxy->adds.size(), 1);
        // Parent 0 shows that this is the copy under the application and not the restored source.
        QCOMPARE(m_proxy->adds[0].parentId, 0);
        // The child's add is sent from inside the answer to its parent, so the refusal has to be
        // armed before that answer.
        m_proxy->refuseNext = true;
        m_proxy->answer(0, 60);
        QVERIFY(add->sourceRestored());
        // The order matters: 5 is the moved source, 60 the partial copy. The copy's delete must
        // have gone out by the time the source is created again under the folder.
        QCOMPARE(m_proxy->deletes, (QList<QList<quint16>>{{5}, {60}}));
        QCOMPARE(m_proxy->adds.size(), 2);
        QCOMPARE(m_proxy->adds[1].parentId, 1);
    }

    // The outside partner is not loaded: a working copy loads it first.
    // Cancelling that loading ends the move with the source put back.
    void cancelledLoadingOfAMoveRestoresTheSource()
    {
        const QString xml = linkedComponentText(false);
        m_device->add(5, TestKit, FacetsType, QStringLiteral("a"), 1);
        QUndoStack stack;
        AddCompositeComponentsCommand* add = pushMove(stack, xml);
        QVERIFY(add->composite()->workingCopy());
        QProgressDialog* progress = nullptr;
        // The progress dialog appears only after some turns of the event loop, so it is searched
        // for again on each try. The cast at the end gives both returns of the lambda the same
        // type; a bare nullptr would not compile.
        QTRY_VERIFY((progress = [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible())
                    return p;
            }
            return static_cast<QProgressDialog*>(nullptr);
        }()));
        emit progress->canceled();
        QTRY_VERIFY(add->sourceRestored());
        QCOMPARE(m_proxy->adds.size(), 1);
        QCOMPARE(m_proxy->adds[0].parentId, 1);
    }

    // The device closes while the link question is open: nothing is left to
    // act on, and nothing is created.
    void deviceClosingWhileTheLinkQuestionIsOpen()
    {
        const QString xml = linkedComponentText(true);
        auto* composite = new CompositeComponent(1, m_proxy.get());
        composite->setData(xml.toUtf8());
        auto* stack = new QUndoStack;
        // Deleting the stack destroys the command while its question is still open. Setting the
        // pointer to null also serves as the sign that the hook has run.
        m_whileDialogOpen = [&stack] {
            delete stack;
            stack = nullptr;
        };
        stack->push(new AddCompositeComponentsCommand(composite, data()));
        QTRY_VERIFY(!stack);
        // Gives any continuation left after the dialog time to run, so that it would show up as a
        // further dialog or an add.
        QTest::qWait(50);
        QCOMPARE(m_dialogsSeen, 1);
        QVERIFY(m_proxy->adds.isEmpty());
    }

    void movesThatAreRefused()
    {
        // Folder 8 lies inside folder 1, which makes it a forbidden target for moving 1. The
        // checks below cover a valid move, a move into itself, into its own descendant, of the
        // application, of an unknown id and without device data.
        new Component(8, Model2Test::info(SysKit, 1, QStringLiteral("inner"), 1), data());
        m_device->add(5, TestKit, PalType, QStringLiteral("p"), 1);
        QVERIFY(MoveComponentHelper::canMove(data(), 5, 0));
        QVERIFY(!MoveComponentHelper::canMove(data(), 1, 1));
        QVERIFY(!MoveComponentHelper::canMove(data(), 1, 8));
        QVERIFY(!MoveComponentHelper::canMove(data(), 0, 1));
        QVERIFY(!MoveComponentHelper::canMove(data(), 77, 1));
        QVERIFY(!MoveComponentHelper::canMove(nullptr, 5, 1));
        // A refused move sends nothing and leaves an idle helper.
        MoveComponentHelper* helper = MoveComponentHelper::create(m_proxy.get(), nullptr);
        helper->moveComponent(1, 8, QPointF());
        QCOMPARE(helper->destinationId(), -1);
        QVERIFY(m_proxy->deletes.isEmpty() && m_proxy->adds.isEmpty());
    }

    void externalLinkDialogRows()
    {
        Component* c = m_device->add(7, TestKit, FacetsType, QStringLiteral("c"), 1);
        m_device->add(8, TestKit, FacetsType, QStringLiteral("d"), 1);
        const quint8 s16 = quint8(c->lookupSlot(QStringLiteral("s16"))->id());
        // Slot s16 of "c" is now fed by component 8, so the link "taken" finds its destination
        // occupied. The link "gone" starts at component 9, which does not exist.
        c->updateLinks({new Link(8, 2, 7, s16)});
        LinkData in{7, 2, QStringLiteral("wstest::Facets.b8"), QStringLiteral("/folder/c.b8"), 5, 3,
                    QStringLiteral("wstest::Facets.s16"), QStringLiteral("a.s16")};
        LinkData taken{5, 2, QStringLiteral("wstest::Facets.b8"), QStringLiteral("a.b8"), 7, 3,
                       QStringLiteral("wstest::Facets.s16"), QStringLiteral("/folder/c.s16")};
        LinkData gone{9, 2, QStringLiteral("wstest::Facets.b8"), QStringLiteral("/folder/x.b8"), 5, 3,
                      QStringLiteral("wstest::Facets.s16"), QStringLiteral("a.s16")};
        ExternalLinkSelectionDialog dialog;
        // The ids in the second argument are those of the composite itself. Component 5 is not in
        // the device data here, and the link "in" is still offered because 5 is listed. The dialog
        // gets pointers to the locals above, which are declared before it and so outlive it.
        dialog.setLinks({&in, &taken, &gone}, {5}, data());
        auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("linksTree"));
        QCOMPARE(tree->topLevelItemCount(), 3);
        QStringList texts;
        int enabled = 0;
        for (int i = 0; i < 3; ++i) {
            texts << tree->topLevelItem(i)->text(1) + QLatin1Char('>') + tree->topLevelItem(i)->text(2);
            enabled += (tree->topLevelItem(i)->flags() & Qt::ItemIsEnabled) ? 1 : 0;
        }
        QCOMPARE(enabled, 1);
        QVERIFY(texts.contains(QStringLiteral("a.b8>/folder/c.s16(the destination slot has been linked)")));
        QVERIFY(texts.contains(QStringLiteral("/folder/x.b8(external component wstest::Facets.b8 missing)>a.s16")));
        dialog.doDisableAll();
        // Enabling all must leave the two disabled rows alone, so they remain excluded after
        // saving.
        dialog.doEnableAll();
        dialog.doSave();
        QCOMPARE(dialog.excludedLinks().size(), 2);

        // A link from a component deleted in the same step (a move's copy
        // while the move is undone; its id may come back for the source)
        // does not keep the slot: asked and made as free.
        CompositeComponent source(1, m_proxy.get());
        QVERIFY(!source.isLinkEndValid(5, QStringLiteral("/folder/c.s16"), QStringLiteral("wstest::Facets.s16"), false));
        // Component 8 is the one feeding the slot; once it is named as going, the slot counts as
        // free. Naming 9 further down changes nothing, because 9 does not feed it.
        source.setGoingIds({8});
        QVERIFY(source.isLinkEndValid(5, QStringLiteral("/folder/c.s16"), QStringLiteral("wstest::Facets.s16"), false));
        ExternalLinkSelectionDialog undoQuestion;
        undoQuestion.setLinks({&taken}, {5}, data(), {8});
        undoQuestion.doSave();
        QVERIFY(undoQuestion.excludedLinks().isEmpty());
        source.setGoingIds({9});
        QVERIFY(!source.isLinkEndValid(5, QStringLiteral("/folder/c.s16"), QStringLiteral("wstest::Facets.s16"), false));
    }
};

QTEST_MAIN(TestComposite)
#include "tst_composite.moc"
