/*
 * Checks how Component objects, cached by id in one device data, build names and paths, load in
 * stages, and handle links, subscriptions and deletion. A test either builds components directly
 * from info(...), or describes them in a FakeDevice whose queued reads wait until answerNext or
 * answerAll replies. Requests are then compared with the commander's sent list, where an entry
 * such as "t2" is one read letter and one component id, and the effects with signals recorded by
 * SignalLog or QSignalSpy. The sent list keeps growing, so a test clears it just before the step
 * it measures. Building a component already changes the cache and may queue reads, so the order of
 * construction, spying and answering matters.
 */
#include "model2_support.h"

#include "component.h"
#include "component_type.h"
#include "kit.h"
#include "link.h"
#include "sedona_data.h"
#include "slot.h"
#include "value.h"

#include "utils.h"

#include <QtTest>

using namespace Model2Test;

namespace {

// Records the signals of a device data and its components in one list.
class SignalLog : public QObject
{
public:
    // The log is the context object of these connections, so they end with it. Declared after the
    // Device in a test, it is destroyed first and hears nothing of the teardown.
    explicit SignalLog(ISedonaData* data)
    {
        connect(data, &ISedonaData::appComponentLoaded, this, [this](ISedonaData*) { add("appComponentLoaded"); });
        connect(data, &ISedonaData::allChildrenComponentLoaded, this,
                [this](IComponent* p, ISedonaData*) { add("allChildrenComponentLoaded", p); });
        connect(data, &ISedonaData::componentTreeLoaded, this,
                [this](IComponent* c, ISedonaData*) { add("componentTreeLoaded", c); });
        // The "data." prefix tells this signal apart from the component's own signal of the same
        // name, which watch() records without a prefix.
        connect(data, &ISedonaData::componentTreeUpdated, this,
                [this](IComponent* c, ISedonaData*) { add("data.componentTreeUpdated", c); });
        // This signal carries ids, not components, so they are joined by hand: 2 and 3 give
        // "componentsToBeDeleted(2,3)". An empty list still leaves "componentsToBeDeleted()", so
        // an announcement of nothing stays visible.
        connect(data, &ISedonaData::componentsToBeDeleted, this, [this](const QList<quint16>& ids) {
            QStringList t;
            for (quint16 id : ids)
                t << QString::number(id);
            entries << QStringLiteral("componentsToBeDeleted(%1)").arg(t.join(QLatin1Char(',')));
        });
    }
    // Call this once for a component: a second call would connect again and double its entries.
    void watch(IComponent* c)
    {
        connect(c, &IComponent::componentTreeUpdated, this, [this](IComponent* x) { add("componentTreeUpdated", x); });
        // The flag becomes part of the entry, so a runtime reply (".rt") and a configuration reply
        // can be told apart in the expected lists.
        connect(c, &IComponent::componentPropertyLoaded, this,
                [this](IComponent* x, bool rt) { add(rt ? "componentPropertyLoaded.rt" : "componentPropertyLoaded", x); });
        connect(c, &IComponent::componentPropertyUpdated, this,
                [this](IComponent* x, bool rt) { add(rt ? "componentPropertyUpdated.rt" : "componentPropertyUpdated", x); });
        connect(c, &IComponent::componentLinksLoaded, this, [this](IComponent* x) { add("componentLinksLoaded", x); });
        connect(c, &IComponent::componentLinksUpdated, this, [this](IComponent* x) { add("componentLinksUpdated", x); });
        connect(c, &IComponent::childrenTreeLoaded, this, [this](IComponent* x) { add("childrenTreeLoaded", x); });
        connect(c, &IComponent::childrenRuntimeLoaded, this, [this](IComponent* x) { add("childrenRuntimeLoaded", x); });
        connect(c, &IComponent::childrenConfigLoaded, this, [this](IComponent* x) { add("childrenConfigLoaded", x); });
        connect(c, &IComponent::childrenPropsLoaded, this, [this](IComponent* x) { add("childrenPropsLoaded", x); });
        connect(c, &IComponent::childrenLinksLoaded, this, [this](IComponent* x) { add("childrenLinksLoaded", x); });
        connect(c, &IComponent::childrenDataLoaded, this, [this](IComponent* x) { add("childrenDataLoaded", x); });
        connect(c, &IComponent::childrenTreeUpdated, this, [this](IComponent* x) { add("childrenTreeUpdated", x); });
        connect(c, &IComponent::descendantLinksLoaded, this,
                [this](IComponent* x) { add("descendantLinksLoaded", x); });
        connect(c, &IComponent::descendantTreeLoaded, this, [this](IComponent* x) { add("descendantTreeLoaded", x); });
    }
    // The name is read while the signal is being delivered and stored as text, so an entry stays
    // valid after its component is deleted. Without a component the bare signal name is stored.
    void add(const char* what, IComponent* c = nullptr)
    {
        entries << (c ? QStringLiteral("%1(%2)").arg(QLatin1String(what), c->name()) : QString::fromLatin1(what));
    }
    // Entries stand in the order of emission, because sender and log live in the same thread and
    // are called directly. Tests compare the whole list, so an extra signal fails them as well as
    // a missing one.
    QStringList entries;
};

} // namespace

// Work that needs a whole subtree: asks again each time a stage arrives.
class SubtreeWork : public QObject
{
    Q_OBJECT

public:
    SubtreeWork(IComponent* component, int sections)
        : m_component(component)
        , m_sections(sections)
    {
    }
    // Counts direct calls and calls back alike, so an expected value is the sum of both.
    int asks = 0;
    bool done = false;

public slots:
    // Hands itself over as the slot to call when the next stage arrives, and so repeats until
    // loadDescendantData returns true. It is a named slot rather than a lambda because the pair of
    // slot and receiver is what cancelDescendantData and disconnect use to find the connection.
    void ask()
    {
        ++asks;
        done = m_component->loadDescendantData(m_sections, &SubtreeWork::ask, this);
    }

private:
    // Not owned; the component has to outlive the waiting.
    IComponent* m_component;
    int m_sections;
};

// Qt Test runs each private slot as a test of its own, except those ending in _data, which supply
// the rows for the test they are named after. Each test makes its own device data, so no cache or
// request list carries over from one to the next.
class TestComponent : public QObject
{
    Q_OBJECT

private slots:
    // ---- tree, names and paths

    void treeNamesAndPaths()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        QVERIFY(d.schemaBuilt);
        // Child id 2 is listed here but never built. This gives the application an index with an
        // id and no component, which the child checks below rely on.
        auto* app = new Component(0, info(SysKit, AppType, "dev", NoParentId, {1, 2}), d.data);
        auto* folder = new Component(1, info(SysKit, FolderType, "Folder", 0, {3}), d.data);
        auto* add = new Component(3, info(MathKit, Add2Type, "Add1", 1), d.data);

        QVERIFY(app->isApp());
        QCOMPARE(app->parentId(), NoParentId);
        QVERIFY(!app->parentComponent());
        QCOMPARE(app->parentPath(), QString());
        QCOMPARE(app->name(), QStringLiteral("dev"));
        QCOMPARE(app->relativePath(), QStringLiteral("/"));

        // The name of the application is its "appName" value once that is there.
        QVERIFY(app->lookupValue("appName"));
        QVERIFY(app->lookupValue("appName")->setVariant(QStringLiteral("App")));
        QCOMPARE(app->name(), QStringLiteral("App"));
        QCOMPARE(app->fullPath(), QStringLiteral("/App"));
        // The two path forms differ in their start: the full path of the application has a leading
        // slash, that of a descendant begins with the application's name without one. The relative
        // path leaves that name out and begins with a slash.
        QCOMPARE(add->fullPath(), QStringLiteral("App/Folder/Add1"));
        QCOMPARE(add->relativePath(), QStringLiteral("/Folder/Add1"));
        // A block whose folder's parent was not read yet keeps its folder.
        new Component(6, info(SysKit, FolderType, "play", 9, {7}), d.data);
        // Component 6 names parent 9, which is not cached. The path therefore starts at the
        // topmost ancestor that can be reached, giving "/play/setpt" rather than just "/setpt".
        auto* below = new Component(7, info(MathKit, Add2Type, "setpt", 6), d.data);
        QCOMPARE(below->relativePath(), QStringLiteral("/play/setpt"));
        QCOMPARE(add->typeAndName(), QStringLiteral("math::Add2[Add1]"));
        QCOMPARE(add->qualifiedSlotName(0), QStringLiteral("math::Add2.meta"));
        // A slot index out of range gives an empty string, not a type name with nothing after the
        // dot.
        QCOMPARE(add->qualifiedSlotName(200), QString());

        // Children: counted by id, found only when cached.
        QCOMPARE(app->childCount(), 2);
        QCOMPARE(app->child(0), folder);
        // Three ways to get null: index 1 is id 2, which is not cached, index 2 is past the end,
        // and -1 is before the start.
        QVERIFY(!app->child(1));
        QVERIFY(!app->child(2));
        QVERIFY(!app->child(-1));
        QCOMPARE(app->childComponents(), QList<IComponent*>{folder});
        QCOMPARE(app->childByName("Folder"), folder);
        QCOMPARE(app->childByTypeAndName("sys::Folder[Folder]"), folder);
        // Add1 is a grandchild, so the search has to go down through Folder.
        QVERIFY(app->hasDescendant(3));
        QVERIFY(!app->hasDescendant(9));
        // Takes an id and looks in the listed child ids, so id 2 has index 1 although no component
        // stands behind it.
        QCOMPARE(app->indexOfChild(2), 1);
        // The wrong parent gives null even for a cached component.
        QVERIFY(!app->childById(3));
        QCOMPARE(folder->childById(3), add);

        // Paths as the device data resolves them.
        bool notLoaded = true;
        QCOMPARE(d.data->componentByPath("/", &notLoaded), app);
        QVERIFY(!notLoaded);
        QCOMPARE(d.data->componentByPath("/Folder/Add1"), add);
        // An empty path is not another spelling of the root "/".
        QVERIFY(!d.data->componentByPath(""));
        QVERIFY(!d.data->componentByPath("/Folder/Nope", &notLoaded));
        QVERIFY(!notLoaded); // only the last part is missing
        QVERIFY(!d.data->componentByPath("/Other/X", &notLoaded));
        QVERIFY(notLoaded); // a part before the last is missing

        // Display paths mark a component whose parent is not loaded.
        QCOMPARE(componentDisplayPath(nullptr), QString());
        QCOMPARE(componentDisplayPath(app), QStringLiteral("/App"));
        QCOMPARE(componentDisplayPath(add), QStringLiteral("App/Folder/Add1"));
        // This takes over id 7 in the cache from the component built above, so "below" must not be
        // used from here on.
        auto* orphan = new Component(7, info(MathKit, Add2Type, "Lost", 5), d.data);
        QVERIFY(componentDisplayPath(orphan).startsWith(QLatin1String("[PARENT_NOT_LOADED]")));

        QCOMPARE(add->dump(), QStringLiteral("id:3;name:Add1;kids:0;links:0"));
        // Cached children follow in brackets after the parent's own record, in the same format, so
        // the dump nests to the depth of the tree.
        QCOMPARE(folder->dump(), QStringLiteral("id:1;name:Folder;kids:1;links:0[id:3;name:Add1;kids:0;links:0]"));
        QCOMPARE(add->toString(),
                 QStringLiteral("math::Add2[3, Add1] (kitId: 9, typeId: 0, parentId: 1, kidIds: , permissions: 255)"));
    }

    void componentWithoutType()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        // No type is found for kit 200. The component still exists and keeps the name from its
        // tree information, while everything derived from the type is empty: no values, no type
        // part before "[odd]", and the position falls back to the origin.
        auto* c = new Component(5, info(200, 1, "odd", NoParentId), d.data);
        QVERIFY(!c->componentType());
        QVERIFY(c->values().isEmpty());
        QCOMPARE(c->name(), QStringLiteral("odd"));
        QCOMPARE(c->typeAndName(), QStringLiteral("[odd]"));
        QCOMPARE(c->position(), QPoint(0, 0));

        // Neither tree information nor device data is given, so each getter below has to manage
        // without both.
        Component orphan(7, nullptr, nullptr);
        bool ok = true;
        // NoParentId is also the regular answer for the application, so only the flag tells "has
        // no parent" from "not known".
        QCOMPARE(orphan.parentId(&ok), NoParentId);
        QVERIFY(!ok);
        QCOMPARE(orphan.relativePath(), QString());
        QCOMPARE(orphan.maxNameLength(), 7);
    }

    // ---- default child names

    void defaultChildNames_data()
    {
        // An empty baseName means the name is built from the type, and an empty compNameLen leaves
        // the controller's limit unset. The expected names are asked for one after another on the
        // same parent.
        QTest::addColumn<int>("kitId");
        QTest::addColumn<int>("typeId");
        QTest::addColumn<QString>("baseName");
        QTest::addColumn<QString>("compNameLen");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("expected");

        // The digit belongs to the type name, so the counter is appended to it: "Add2" is followed
        // by "Add21", not by "Add3".
        QTest::newRow("type name with a digit") << int(MathKit) << int(Add2Type) << QString() << QString()
                                                << QStringList()
                                                << QStringList{"Add2", "Add21", "Add22", "Add23"};
        // With the default limit of 7 the text is shortened to make room for the number: 7 letters
        // alone give "DateTim", 6 letters and one digit "DateTi1", 5 letters and two digits
        // "DateT10".
        QTest::newRow("long type name") << 5 << 0 << QString() << QString() << QStringList()
                                        << QStringList{"DateTim", "DateTi1", "DateTi2", "DateTi3", "DateTi4",
                                                       "DateTi5", "DateTi6", "DateTi7", "DateTi8", "DateTi9",
                                                       "DateT10", "DateT11"};
        // For a given base name the trailing number is counted on instead: 9 becomes 10, and
        // "Name10" with its 6 characters still fits into 7.
        QTest::newRow("copy of Name9") << int(MathKit) << int(Add2Type) << "Name9" << QString()
                                       << QStringList{"Name9"} << QStringList{"Name10", "Name11"};
        QTest::newRow("copy of Name19") << int(MathKit) << int(Add2Type) << "Name19" << QString()
                                        << QStringList{"Name19"} << QStringList{"Name20"};
        // Names of cached children are skipped, so the first free number after "Add2" and "Add21"
        // is 22.
        QTest::newRow("existing child taken") << int(MathKit) << int(Add2Type) << QString() << QString()
                                              << QStringList{"Add2", "Add21"} << QStringList{"Add22"};
        // A value of "32" allows 31 characters, so the 18 letters of the type name and a digit fit
        // without shortening.
        QTest::newRow("long names allowed") << 5 << 0 << QString() << "32" << QStringList()
                                            << QStringList{"DateTimeServiceStd", "DateTimeServiceStd1"};
    }

    void defaultChildNames()
    {
        ZEL_REQUIRE_REFERENCE();
        QFETCH(int, kitId);
        QFETCH(int, typeId);
        QFETCH(QString, baseName);
        QFETCH(QString, compNameLen);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, expected);

        Device d;
        if (!compNameLen.isEmpty())
            d.data->setDataPairs({{"compNameLen", compNameLen}});
        // The existing children get ids from 10 upwards, and the same ids are listed in the
        // parent's tree information, so that the parent finds them as its cached children.
        QList<quint16> kids;
        for (int i = 0; i < existing.size(); ++i)
            kids << quint16(10 + i);
        auto* app = new Component(0, info(SysKit, AppType, "app", NoParentId, kids), d.data);
        for (int i = 0; i < existing.size(); ++i)
            new Component(quint16(10 + i), info(MathKit, Add2Type, existing.at(i), 0), d.data);

        const int max = d.data->maxCompNameLen();
        // Each round depends on the one before: no component is built in between, so it is the
        // reservation of the previous name that pushes the next call on to another one.
        for (const QString& name : expected) {
            const QString got = app->defaultChildName(kitId, typeId, baseName);
            QCOMPARE(got, name);
            QVERIFY(got.size() <= max);
            // Reserved until released.
            QVERIFY(!app->isChildNameAvailable(nullptr, got));
        }
    }

    void defaultChildNameRulesAndRelease()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        auto* app = new Component(0, info(SysKit, AppType, "app", NoParentId, {1}), d.data);
        // Unknown kit or type: nothing given, nothing reserved.
        QCOMPARE(app->defaultChildName(77, 0), QString());
        QCOMPARE(app->defaultChildName(MathKit, 99), QString());
        QVERIFY(app->isChildNameAvailable(nullptr, "Add2"));

        QCOMPARE(app->defaultChildName(MathKit, Add2Type), QStringLiteral("Add2"));
        new Component(1, info(MathKit, Add2Type, "Add2", 0), d.data);
        // The reservation is given up by the child's id, after the child has been cached. In this
        // order the name passes from the reservation to the component without being free in
        // between.
        app->releaseChildName(1);
        // Still taken by the cached child itself.
        QVERIFY(!app->isChildNameAvailable(nullptr, "Add2"));
        auto* child = app->child(0);
        // The component being renamed is left out of the comparison, so keeping its own name is
        // allowed.
        QVERIFY(app->isChildNameAvailable(child, "Add2"));

        // Without a unique-name refusal the name passes, otherwise the component is told.
        auto* other = new Component(2, info(MathKit, Add2Type, "Other", 0), d.data);
        QSignalSpy cancelled(other, &IComponent::componentNameUpdateCancelled);
        // The application lists only child 1, yet component 2 is checked against "Add2" because
        // its own parent id is 0. The refusal is also signalled, which lets a listener restore the
        // old name.
        QVERIFY(!other->checkName("Add2"));
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(other->checkName("Fresh"));
        // The application has no siblings its name could collide with.
        QVERIFY(app->checkName("anything"));

        // The name-length limit of the controller.
        QCOMPARE(d.data->maxCompNameLen(), 7);
        d.data->setDataPairs({{"compNameLen", "32"}});
        // The usable length is one less than the controller's value, so "32" gives 31. A value
        // that is not a number falls back to 7 instead of giving 0.
        QCOMPARE(d.data->maxCompNameLen(), 31);
        QCOMPARE(app->maxNameLength(), 31);
        d.data->setDataPairs({{"compNameLen", "many"}});
        QCOMPARE(d.data->maxCompNameLen(), 7);
    }

    // ---- position

    void positionFromMeta_data()
    {
        // Each coordinate is limited to 0..255 on its own: (300, 5) becomes (255, 5), and a bad y
        // does not disturb a good x.
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("plain") << 3 << 7 << QPoint(3, 7);
        QTest::newRow("corner") << 255 << 255 << QPoint(255, 255);
        QTest::newRow("x too large") << 300 << 5 << QPoint(255, 5);
        QTest::newRow("y too large keeps x") << 4 << 300 << QPoint(4, 255);
        QTest::newRow("negative") << -2 << -9 << QPoint(0, 0);
    }

    void positionFromMeta()
    {
        ZEL_REQUIRE_REFERENCE();
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QPoint, expected);
        Device d;
        auto* c = new Component(4, info(MathKit, Add2Type, "a", NoParentId), d.data, x, y);
        QCOMPARE(c->position(), expected);
        auto* meta = dynamic_cast<IntValue*>(c->lookupValue("meta"));
        QVERIFY(meta);
        // The lower 16 bits have to read 1 for every row, so no coordinate, not even one out of
        // range, may spill into them.
        QCOMPARE(quint32(meta->toInt()) & 0xFFFFu, 1u);
        // Building and parsing the value without a component has to limit the coordinates in the
        // same way as the constructor does.
        QCOMPARE(ISoxCommander::parseMeta(ISoxCommander::buildMeta(x, y)), expected);
    }

    // ---- loading state and signals

    void childrenLoadingSignalOrder()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        FakeDevice& dev = *d.device;
        dev.add(0, SysKit, AppType, "app", NoParentId);
        dev.add(1, SysKit, FolderType, "P", 0);
        dev.add(2, MathKit, Add2Type, "A", 1);
        dev.add(3, MathKit, Add2Type, "B", 1);
        dev.link(2, 2, 3, 1);

        // Building the application queues the read of its child's tree, so answerAll brings P into
        // the cache. The sent list is cleared afterwards, so that it starts with P's own requests.
        auto* app = new Component(0, dev.treeInfo(0), d.data);
        dev.answerAll();
        IComponent* p = d.data->component(1);
        QVERIFY(p);
        d.commander->sent.clear();

        SignalLog log(d.data);
        log.watch(p);
        // A and B do not exist yet, so they are watched as soon as they are announced, which is
        // early enough for their property and link signals. The log was connected to this signal
        // first, so its own entry comes before the watching starts.
        connect(d.data, &ISedonaData::componentTreeLoaded, &log, [&log](IComponent* c) { log.watch(c); });
        p->loadChildrenData(AllSections);
        // Only the trees are asked for at first; the other sections follow once the children are
        // there.
        QCOMPARE(d.commander->sent, (QStringList{"t2", "t3"}));
        QVERIFY(qobject_cast<Component*>(p)->isChildrenTreeRequested());
        dev.answerAll();

        // The remaining reads are grouped by section, not by component: both configurations, then
        // both runtime reads, then both link reads.
        QCOMPARE(d.commander->sent, (QStringList{"t2", "t3", "c2", "c3", "r2", "r3", "l2", "l3"}));
        QVERIFY(!qobject_cast<Component*>(p)->isChildrenTreeRequested());
        // Two points are easy to break here. P reports all its children present before B, the last
        // one, announces itself. And the configuration replies complete the runtime stage too, so
        // childrenRuntimeLoaded comes before any runtime reply, which then counts as an update.
        const QStringList expected{
            "componentTreeLoaded(A)",
            "allChildrenComponentLoaded(P)",
            "componentTreeLoaded(B)",
            "childrenTreeLoaded(P)",
            "componentPropertyLoaded(A)",
            "componentPropertyLoaded(B)",
            "childrenRuntimeLoaded(P)",
            "childrenConfigLoaded(P)",
            "childrenPropsLoaded(P)",
            "componentPropertyUpdated.rt(A)",
            "componentPropertyUpdated.rt(B)",
            "componentLinksLoaded(A)",
            "componentLinksLoaded(B)",
            "childrenLinksLoaded(P)",
            "childrenDataLoaded(P)",
        };
        QCOMPARE(log.entries, expected);
        QVERIFY(p->isChildrenDataLoaded(AllSections));
        QVERIFY(app->isDescendantDataLoaded(Tree));

        // All there: nothing more is asked or said.
        log.entries.clear();
        p->loadChildrenData(Tree);
        p->loadChildrenData(Props);
        // Holds the reads still waiting for an answer, so zero means that nothing new was queued.
        QCOMPARE(d.commander->reads.size(), 0);
        QCOMPARE(log.entries, QStringList());
    }

    void sectionRequestsAreNotRepeated()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        auto* c = new Component(5, info(MathKit, Add2Type, "a", NoParentId), d.data);
        // The first call marks Config as loading, and the second finds the mark and sends nothing.
        c->loadData(Config, 'c');
        c->loadData(Config, 'c');
        QCOMPARE(d.commander->sent, QStringList{"c5"});
        QCOMPARE(c->loadingSections(), int(Config));

        // A Config reply loads both property sections; Runtime then updates.
        QSignalSpy loaded(c, &IComponent::componentPropertyLoaded);
        QSignalSpy updated(c, &IComponent::componentPropertyUpdated);
        // Called directly in place of a controller reply; false stands for the configuration, true
        // for the runtime values.
        c->onPropertiesLoaded(false);
        QVERIFY(c->isDataLoaded(Config) && c->isDataLoaded(Runtime));
        QCOMPARE(c->loadingSections(), 0);
        c->onPropertiesLoaded(true);
        QCOMPARE(loaded.count(), 1);
        // Runtime already counts as loaded since the configuration reply, so its own first reply
        // is reported as an update.
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.at(0).at(1).toBool(), true);

        // Loaded sections are read again only when forced.
        d.commander->sent.clear();
        d.data->loadComponent(5, Props, false);
        QCOMPARE(d.commander->sent, QStringList());
        d.data->loadComponent(5, Config, true);
        QCOMPARE(d.commander->sent, QStringList{"c5"});
        d.data->loadComponent(5, 3, false);
        QCOMPARE(d.commander->sent, QStringList{"c5"});
        // Sections of a component not read yet go straight to the controller.
        d.data->loadComponent(40, Props, false);
        // Props covers two sections and is split into two reads, "c40" and "r40".
        QCOMPARE(d.commander->sent, (QStringList{"c5", "c40", "r40"}));
    }

    void refusedReadCanBeAskedAgain()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        FakeDevice& dev = *d.device;
        dev.add(0, SysKit, AppType, "app", NoParentId);
        dev.add(1, MathKit, Add2Type, "A", 0);
        // Reads of the ids listed here are refused when they are answered, not when they are sent,
        // so the request itself is still made.
        dev.failing = {1};
        auto* app = new Component(0, dev.treeInfo(0), d.data);
        QSignalSpy failed(d.data, &ISedonaData::componentLoadFailed);
        QSignalSpy failedId(d.data, &ISedonaData::componentReadFailed);
        dev.answerAll(); // the child's tree read is refused
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failedId.count(), 1);
        QCOMPARE(failedId.at(0).at(0).value<quint16>(), quint16(1));
        // The refusal has to clear this mark. If it stayed set, the next loadChildrenData would
        // take the read as still under way and send nothing.
        QVERIFY(!app->isChildrenTreeRequested());

        // Once the controller answers, asking again works.
        dev.failing.clear();
        app->loadChildrenData(Tree);
        dev.answerAll();
        QVERIFY(d.data->component(1));

        // A refused read of a cached component leaves its section free again.
        IComponent* a = d.data->component(1);
        dev.failing = {1};
        a->loadData(Links, 'l');
        // The section stays marked from the request until a reply or a refusal, which is what
        // holds back repeated requests meanwhile.
        QCOMPARE(qobject_cast<Component*>(a)->loadingSections(), int(Links));
        dev.answerAll();
        QCOMPARE(qobject_cast<Component*>(a)->loadingSections(), 0);
        QCOMPARE(failedId.count(), 2);
        // The second argument names the refused section, so a listener knows which part to ask for
        // again.
        QCOMPARE(failedId.at(1).at(1).toInt(), int(Links));
    }

    void descendantLoadingIsRequestedOnce()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        FakeDevice& dev = *d.device;
        dev.add(0, SysKit, AppType, "app", NoParentId);
        dev.add(1, SysKit, FolderType, "F", 0);
        dev.add(2, MathKit, Add2Type, "A", 1);
        dev.add(3, SysKit, FolderType, "G", 1);
        dev.add(4, MathKit, Add2Type, "B", 3);
        auto* app = new Component(0, dev.treeInfo(0), d.data);
        dev.answerAll();
        IComponent* f = d.data->component(1);
        d.commander->sent.clear();

        QSignalSpy done(f, &IComponent::descendantTreeLoaded);
        // Asked three times before anything arrives.
        f->loadDescendantData(Tree);
        f->loadDescendantData(Tree);
        f->loadDescendantData(Tree);
        dev.answerAll();
        // Component 4 can only be asked for once the tree information of G has named it, so "t4"
        // comes last. Three requests still give one read per component.
        QCOMPARE(d.commander->sent, (QStringList{"t2", "t3", "t4"}));
        QVERIFY(f->isDescendantDataLoaded(Tree));
        // Once from the step, once more from the child folder that completes:
        // repeated requests do not multiply the steps.
        QCOMPARE(done.count(), 2);

        // A leaf reports at once and asks nothing.
        IComponent* leaf = d.data->component(4);
        QSignalSpy leafDone(leaf, &IComponent::descendantLinksLoaded);
        d.commander->sent.clear();
        leaf->loadDescendantData(Links);
        // The work covers what lies below a component, not the component itself. A leaf is
        // therefore complete at once, and its own links are not read.
        QCOMPARE(leafDone.count(), 1);
        QCOMPARE(d.commander->sent, QStringList());
        QVERIFY(leaf->isChildrenDataLoaded(AllSections));

        // The retrying form gives true at once on a complete subtree.
        QObject receiver;
        // deleteLater serves here merely as a slot to pass. The receiver lives on the stack, so it
        // must not be called, and a complete subtree must not leave it connected.
        QVERIFY(app->loadDescendantData(Tree, &QObject::deleteLater, &receiver));
        // disconnect returns false when there was nothing to remove, which proves that no
        // connection was made.
        QVERIFY(!QObject::disconnect(app, &IComponent::descendantTreeLoaded, &receiver, &QObject::deleteLater));
        // Unsupported sections do nothing.
        f->loadDescendantData(Config);
        QCOMPARE(d.commander->sent, QStringList());
    }

    void retryingFormWalksTheStages()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        FakeDevice& dev = *d.device;
        dev.add(0, SysKit, AppType, "app", NoParentId);
        dev.add(1, SysKit, FolderType, "F", 0);
        dev.add(2, MathKit, Add2Type, "A", 1);
        dev.add(3, MathKit, Add2Type, "B", 1);
        new Component(0, dev.treeInfo(0), d.data);
        dev.answerAll();
        IComponent* f = d.data->component(1);

        // Asked twice before anything arrives: the blocks' tree is read once,
        // and as soon as it is here their other sections are asked with it,
        // before the tree stage has ended (so the requests of a whole read
        // follow each other).
        SubtreeWork work(f, AllSections);
        work.ask();
        work.ask();
        QVERIFY(!work.done);
        // Gives the letters of the waiting reads in order, without their ids, so the stages can be
        // compared at a glance.
        const auto queued = [&] {
            QString letters;
            for (const FakeCommander::Read& r : d.commander->reads)
                letters += QLatin1Char(r.what);
            return letters;
        };
        QCOMPARE(queued(), QStringLiteral("tt"));
        // Answers just the two tree reads, one by one, to look at the queue before anything else
        // is answered.
        dev.answerNext();
        dev.answerNext();
        QCOMPARE(queued(), QStringLiteral("ccrrll"));
        // One call back per stage that was still missing when the one before
        // ended (the tree, then the links: the properties came before them),
        // and nothing left connected at the end.
        dev.answerAll();
        QVERIFY(work.done);
        // Two direct calls plus two calls back. Asking twice before the first answer must not
        // connect twice, or each stage would call back twice.
        QCOMPARE(work.asks, 2 + 2);
        QVERIFY(f->isDescendantDataLoaded(AllSections));
        for (auto signal : {&IComponent::descendantTreeLoaded, &IComponent::descendantLinksLoaded,
                            &IComponent::descendantPropsLoaded})
            QVERIFY(!QObject::disconnect(f, signal, &work, &SubtreeWork::ask));

        // A cancelled wait is never called back.
        IComponent* app = d.data->appComponent();
        SubtreeWork cancelled(app, Tree | Links);
        cancelled.ask();
        // The wait is identified by slot and receiver together, so both have to match those passed
        // when asking. Whatever is answered afterwards, the count stays at the one direct call.
        app->cancelDescendantData(&SubtreeWork::ask, &cancelled);
        dev.answerAll();
        QCOMPARE(cancelled.asks, 1);
    }

    void treeUpdateDropsChildren()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        FakeDevice& dev = *d.device;
        dev.add(0, SysKit, AppType, "app", NoParentId);
        dev.add(1, SysKit, FolderType, "F", 0);
        dev.add(2, MathKit, Add2Type, "A", 1);
        dev.add(3, SysKit, FolderType, "G", 1);
        dev.add(4, MathKit, Add2Type, "B", 3);
        dev.add(5, MathKit, Add2Type, "C", 1);
        new Component(0, dev.treeInfo(0), d.data);
        dev.answerAll();
        IComponent* f = d.data->component(1);
        f->loadDescendantData(Tree);
        dev.answerAll();
        QVERIFY(d.data->component(4));

        SignalLog log(d.data);
        log.watch(f);
        log.watch(d.data->component(0));
        // Guarded pointers turn null when their component is deleted, so they can be checked after
        // the update, where plain pointers would dangle.
        QPointer<IComponent> g = d.data->component(3);
        QPointer<IComponent> b = d.data->component(4);
        // The new list keeps 5 and drops 2 and 3. B, with id 4, is not named in it but lies below
        // 3.
        f->updateTreeInfo(info(SysKit, FolderType, "F", 0, {5}));
        // The deletion is announced after the update signals and names the dropped children only:
        // 2 and 3, not 4, which goes along with its folder.
        const QStringList expected{"componentTreeUpdated(F)", "data.componentTreeUpdated(F)",
                                   "childrenTreeUpdated(app)", "componentsToBeDeleted(2,3)"};
        QCOMPARE(log.entries, expected);
        // The components are gone when the call returns; no event loop has to run first.
        QVERIFY(!g);
        QVERIFY(!b); // the dropped folder takes its cached descendants
        QVERIFY(!d.data->component(2));
        QVERIFY(!d.data->component(4));
        QVERIFY(d.data->component(5));

        // Nothing dropped: the list is still announced, empty.
        log.entries.clear();
        f->updateTreeInfo(info(SysKit, FolderType, "F", 0, {5}));
        QCOMPARE(log.entries.last(), QStringLiteral("componentsToBeDeleted()"));
    }

    // ---- links

    void linksArrivalAndChanges()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        auto* app = new Component(0, info(SysKit, AppType, "app", NoParentId, {1, 2}), d.data);
        auto* a = new Component(1, info(MathKit, Add2Type, "A", 0), d.data);
        new Component(2, info(MathKit, Add2Type, "B", 0), d.data);
        QSignalSpy loaded(a, &IComponent::componentLinksLoaded);
        QSignalSpy updated(a, &IComponent::componentLinksUpdated);
        QSignalSpy childrenUpdated(app, &IComponent::childrenLinksUpdated);

        // A link is given as component and slot of one end, then of the other: here slot 2 of A to
        // slot 1 of B. The first reply counts as loading, even for a component that had no links
        // before.
        a->updateLinks({new Link(1, 2, 2, 1)});
        QCOMPARE(loaded.count(), 1);
        QVERIFY(a->isDataLoaded(Links));
        // The same link again, ends swapped: a later reply that changes nothing.
        a->updateLinks({new Link(2, 1, 1, 2)});
        QCOMPARE(updated.count(), 0);
        QCOMPARE(a->links().size(), 1);
        a->updateLinks({new Link(1, 2, 2, 1), new Link(2, 3, 1, 1)});
        QCOMPARE(updated.count(), 1);
        // The parent hears of each change too, since it shows its children's wires. At the end of
        // the test both counters stand at 5.
        QCOMPARE(childrenUpdated.count(), 1);

        // Two links lead to B, but B is returned once.
        QCOMPARE(a->linkedComponents(), QList<IComponent*>{d.data->component(2)});
        QCOMPARE(a->linkedComponents(1).size(), 1);
        QCOMPARE(a->linkedComponents(7).size(), 0);
        // A and B have the same parent, so with the flag set B is left out.
        QCOMPARE(a->linkedComponents(-1, true).size(), 0); // same wire sheet
        // Only the receiving end counts: slot 1 of A is the second end of a link from B, while
        // slot 2 is the first end of one and therefore gives false.
        QVERIFY(a->hasLinkTo(a->slot(1)));
        QVERIFY(!a->hasLinkTo(a->slot(2)));
        QVERIFY(a->isLinkedComponentsLoaded());

        // Subscribed to links: the controller's events bring changes, not local edits.
        a->addSubscription(Links);
        a->onLinkRemoved(2, 1);
        QCOMPARE(a->links().size(), 2);
        a->removeSubscription(Links);
        // The link is found by its receiving end, slot 1 of component 2, so the link from A to B
        // goes and the one from B to A stays.
        a->onLinkRemoved(2, 1);
        QCOMPARE(a->links().size(), 1);
        QCOMPARE(updated.count(), 2);

        Link extra(1, 1, 2, 2);
        a->onLinkAdded(&extra);
        // Adding the same link again changes nothing and signals nothing, so the counter rises by
        // one for both calls.
        a->onLinkAdded(&extra);
        QCOMPARE(a->links().size(), 2);
        QCOMPARE(updated.count(), 3);

        // The reply to this client's own link request reaches a subscribed
        // component too (its subscription may have reached the controller only
        // after the change, so no event follows): exactly that link comes and
        // goes, and the sheet hears of it.
        a->addSubscription(AllSections);
        Link own(2, 2, 1, 2);
        a->onLinkAdded(&own);
        QCOMPARE(a->links().size(), 3);
        QCOMPARE(updated.count(), 4);
        // The form taking a link is applied in spite of the subscription, while the form taking a
        // component and slot was ignored above. Keep the two apart when changing either.
        a->onLinkRemoved(&own);
        QCOMPARE(a->links().size(), 2);
        QVERIFY(a->hasLinkTo(a->slot(1)));
        QCOMPARE(updated.count(), 5);
        QCOMPARE(childrenUpdated.count(), 5);
        // A later event with the controller's full list still holds.
        a->updateLinks({new Link(1, 2, 2, 1)});
        QCOMPARE(a->links().size(), 1);
    }

    // ---- subscriptions

    void subscriptionCountsPerMask()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        auto* app = new Component(0, info(SysKit, AppType, "app", NoParentId, {1, 2}), d.data);
        auto* a = new Component(1, info(MathKit, Add2Type, "A", 0), d.data);
        auto* b = new Component(2, info(MathKit, Add2Type, "B", 0), d.data);
        // A reference to the live list, so it grows with each request and its size shows whether a
        // call sent anything.
        auto& subs = d.commander->subscriptions;

        // A count going from 0 to 1 is what sends the subscription; further calls only raise the
        // count.
        a->subscribe(4, false);
        a->subscribe(4, false); // 1 -> 2: nothing goes out
        QCOMPARE(subs.size(), 1);
        QCOMPARE(subs.at(0).cmd, 's');
        QCOMPARE(subs.at(0).ids, QList<quint16>{1});
        QCOMPARE(a->subscriptionCount(4), 2);

        // Counters are kept per exact mask: 15 contains the bit of 4, yet it is sent and counted
        // separately.
        a->subscribe(15, false); // another mask is counted apart
        QCOMPARE(subs.size(), 2);
        QCOMPARE(a->subscriptionCount(15), 1);

        // The components that need it go out in a single request, and those already subscribed
        // with this mask only get their count raised.
        app->subscribe(4, true); // the app and b are new for mask 4, a is not
        QCOMPARE(subs.size(), 3);
        QCOMPARE(subs.at(2).ids, (QList<quint16>{0, 2}));

        QCOMPARE(a->subscriptionCount(4), 3);
        a->unsubscribe(4, false); // 3 -> 2
        QCOMPARE(subs.size(), 3);
        app->unsubscribe(4, true); // the app and b 1 -> 0, a 2 -> 1
        QCOMPARE(subs.size(), 4);
        QCOMPARE(subs.at(3).cmd, 'u');
        QCOMPARE(subs.at(3).ids, (QList<quint16>{0, 2}));
        a->unsubscribe(4, false); // 1 -> 0
        QCOMPARE(subs.size(), 5);
        QCOMPARE(subs.at(4).ids, QList<quint16>{1});
        a->unsubscribe(4, false); // never below 0, nothing sent
        QCOMPARE(subs.size(), 5);
        QCOMPARE(a->subscriptionCount(4), 0);
        b->removeSubscription(8);
        QCOMPARE(b->subscriptionCount(8), 0);

        // Children not all read: nothing at all, not even the component itself.
        auto* f = new Component(3, info(SysKit, FolderType, "F", NoParentId, {9}), d.data);
        f->subscribe(8, true);
        f->subscribeChildren(8);
        QCOMPARE(subs.size(), 5);
        QCOMPARE(f->subscriptionCount(8), 0);

        // More than 255 components in one request: refused as a whole.
        QList<IComponent*> many;
        // The limit applies to the entries of the list, not to different components, so repeating
        // one is enough: 256 entries leave the count at 0, and 255 raise it to 255.
        for (int i = 0; i < 256; ++i)
            many << a;
        d.commander->subscribe(many, 2);
        QCOMPARE(a->subscriptionCount(2), 0);
        many.removeLast();
        d.commander->subscribe(many, 2);
        QCOMPARE(a->subscriptionCount(2), 255);
    }

    // ---- device data cache

    void replacedComponentKeepsTheNewOne()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        new Component(0, info(SysKit, AppType, "app", NoParentId, {1}), d.data);
        QPointer<IComponent> old = new Component(1, info(SysKit, FolderType, "F", 0, {2}), d.data);
        QPointer<IComponent> kid = new Component(2, info(MathKit, Add2Type, "A", 1), d.data);

        QSignalSpy toBeDeleted(d.data, &ISedonaData::componentsToBeDeleted);
        // Building a second component with id 1 replaces the first in the cache at once and
        // announces the old one by its id. The child is not in the list, because it passes on to
        // the new component.
        QPointer<IComponent> fresh = new Component(1, info(SysKit, FolderType, "F", 0, {2}), d.data);
        QCOMPARE(d.data->component(1), fresh.data());
        QCOMPARE(toBeDeleted.count(), 1);
        QCOMPARE(toBeDeleted.at(0).at(0).value<QList<quint16>>(), QList<quint16>{1});

        // The old one goes; the new one and the shared child stay.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!old);
        QVERIFY(fresh);
        QVERIFY(kid);
        // The destructor of the old component runs while its id already belongs to the new one, so
        // it must take neither that entry nor the shared child out of the cache.
        QCOMPARE(d.data->component(1), fresh.data());
        QCOMPARE(d.data->component(2), kid.data());
        QCOMPARE(kid->parentComponent(), fresh.data());

        // Deleting a component takes its cached descendants out of the cache.
        QVERIFY(d.data->removeComponents({1, 7}));
        QVERIFY(!fresh);
        QVERIFY(!kid);
        QCOMPARE(d.data->components(), QList<quint16>{0});
    }

    // A deep tree goes without one stack frame per level: deleted on a thread
    // with a small stack, a chain of thousands of components must not
    // overflow it.
    void deepTreeIsDeletedWithoutRecursion()
    {
        // With 256 KiB of stack this leaves about 52 bytes per level, too little for a recursive
        // deletion, so one would overflow here.
        constexpr int Depth = 5000;
        bool emptied = false;
        std::unique_ptr<QThread> thread(QThread::create([&emptied] {
            // Created inside the thread, so that the data and its components belong to the thread
            // that deletes them. Without a controller the components have no types, and the tree
            // is all that matters here.
            SedonaData data(nullptr);
            for (int id = 1; id <= Depth; ++id) {
                auto* info = new ComponentTreeInfo;
                info->name = QStringLiteral("c%1").arg(id);
                // Each component is the parent of the next: the first has no parent, and the last
                // lists no child.
                info->parentId = id == 1 ? NoParentId : quint16(id - 1);
                if (id < Depth)
                    info->kidIds = {quint16(id + 1)};
                new Component(quint16(id), info, &data);
            }
            data.removeComponents({1});
            emptied = data.components().isEmpty();
        }));
        // The size takes effect only if it is set before the thread starts.
        thread->setStackSize(256 * 1024);
        thread->start();
        // Waiting for the end also makes the thread's write to "emptied" visible before it is read
        // here.
        QVERIFY(thread->wait(60000));
        QVERIFY(emptied);
    }

    void removeComponentsAnnouncesFirst()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        QSignalSpy spy(d.data, &ISedonaData::componentsToBeDeleted);
        // Removing nothing succeeds and is still announced once, with an empty list, so listeners
        // get their signal in every case.
        QVERIFY(d.data->removeComponents({}));
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.at(0).at(0).value<QList<quint16>>().isEmpty());
    }

    void deviceValues()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        QSignalSpy ready(d.data, &ISedonaData::deviceReady);
        // Building the device has already made the schema. The second call reports success but
        // must not tell listeners again that the device is ready.
        QVERIFY(d.data->buildSchema()); // already made: warning, nothing emitted
        QCOMPARE(ready.count(), 0);

        struct Case
        {
            QHash<QString, QString> pairs;
            QHash<QString, QString> config;
            int bixSize;
        };
        // The data pairs win over the device configuration, which spells the key differently. A
        // pair that is present but not a number gives the default 2 and does not fall through:
        // "four" with a configured 8 still gives 2. The configured value counts only when there is
        // no pair.
        const QList<Case> cases{
            {{}, {}, 2},
            {{{"bixSize", "4"}}, {{"BixSize", "8"}}, 4},
            {{{"bixSize", "four"}}, {{"BixSize", "8"}}, 2},
            {{}, {{"BixSize", "8"}}, 8},
            {{}, {{"BixSize", "x"}}, 2},
        };
        for (const Case& c : cases) {
            // Both sets are replaced for each case, so an empty one also removes the values of the
            // case before.
            d.data->setDataPairs(c.pairs);
            d.data->setDeviceConfig(c.config);
            QCOMPARE(d.data->getBixSize(), c.bixSize);
        }
        // The last case configured an unusable number; the configuration still counts as present.
        QVERIFY(d.data->hasDeviceConfig());
        QVERIFY(!d.data->hasValue("xCmdSupported"));
        d.data->setValue("xCmdSupported", true);
        QCOMPARE(d.data->value("xCmdSupported").toBool(), true);
        // A missing key gives an invalid variant, which differs from a stored false.
        QVERIFY(!d.data->value("missing").isValid());

        // Components found by their "uuid" value.
        auto* tagged = new Component(3, info(ZelTestKit, TaggedType, "T", NoParentId), d.data);
        QVERIFY(tagged->lookupValue("uuid"));
        QVERIFY(tagged->lookupValue("uuid")->setVariant(QStringLiteral("u-1")));
        new Component(4, info(MathKit, Add2Type, "A", NoParentId), d.data);
        QCOMPARE(d.data->componentByUuid("u-1"), tagged);
        QVERIFY(!d.data->componentByUuid("u-2"));
    }

    void manifestDatabaseReadyBeforeItsSignal()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        bool readyInSlot = false;
        // The state is read inside the slot, because a listener may use the database right away.
        // Reading it after the wait would not show whether it was set before or after the signal.
        connect(d.data, &ISedonaData::manifestDBReady, d.data, [&] { readyInSlot = d.data->isManifestDBReady(); });
        QSignalSpy ready(d.data, &ISedonaData::manifestDBReady);
        QVERIFY(!d.data->isManifestDBReady());
        QVERIFY(d.data->loadManifestDB());
        // The database arrives after loadManifestDB has returned, so the test runs the event loop
        // for up to ten seconds.
        QVERIFY(ready.wait(10000));
        QVERIFY(readyInSlot);
    }

    void applicationComponentStartsLoading()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        SignalLog log(d.data);
        // The log has to exist before this line, since the constructor itself emits the signal and
        // sends the first reads.
        auto* app = new Component(0, info(SysKit, AppType, "app", NoParentId, {1}), d.data);
        QCOMPARE(log.entries, QStringList{"appComponentLoaded"});
        // Its own configuration and its children's tree are asked for.
        QCOMPARE(d.commander->sent, (QStringList{"c0", "t1"}));
        QCOMPARE(d.commander->propReads.size(), 1);
        // One further read asks for a single slot, "appName", whose value replaces the name from
        // the tree information.
        QCOMPARE(d.commander->propReads.at(0).second, quint8(app->lookupSlot("appName")->id()));
    }
};

// The generated code is included at the end because classes with Q_OBJECT are defined in this
// source file, and that code needs their full definitions.
QTEST_MAIN(TestComponent)
#include "tst_component.moc"
