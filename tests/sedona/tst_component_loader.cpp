#include "model2_support.h"

#include "component_loader.h"

#include <QtTest>

using namespace Model2Test;

// The device proxy as the batch loader uses it.
class FakeProxy : public QObject, public IDeviceDataSource
{
    Q_OBJECT

public:
    // A null pointer is accepted; batchLoader uses that to play a device without data.
    explicit FakeProxy(ISedonaData* data)
        : m_data(data)
    {
    }
    ISedonaData* getData() override { return m_data; }

private:
    // A QPointer turns null when the data object is destroyed, so getData then returns null
    // instead of a dangling address.
    QPointer<ISedonaData> m_data;
};

namespace {

// app(0): service(1): users(3): admin(4), guest(5); play(10): rampA(11), rampB(12), adder(13)
void buildApp(FakeDevice& dev)
{
    dev.add(0, SysKit, AppType, "app", NoParentId);
    dev.add(1, SysKit, FolderType, "service", 0);
    dev.add(10, SysKit, FolderType, "play", 0);
    dev.add(3, SysKit, FolderType, "users", 1);
    dev.add(4, MathKit, Add2Type, "admin", 3);
    dev.add(5, MathKit, Add2Type, "guest", 3);
    dev.add(11, FuncKit, RampType, "rampA", 10);
    dev.add(12, FuncKit, RampType, "rampB", 10);
    dev.add(13, MathKit, Add2Type, "adder", 10);
    // The tree's only link, from rampA (11) to adder (13); byPath expects to find exactly this one
    // on rampA.
    dev.link(11, 1, 13, 1);
}

// Records what one loader reports. The lambdas hold a pointer to this object while the loader is
// the connection context, so a Result must stay where it was built, uncopied, for as long as its
// loader may still emit.
struct Result
{
    explicit Result(IComponentLoader* loader)
    {
        QObject::connect(loader, &IComponentLoader::dataLoaded, loader,
                         [this](IComponent* c, IComponentLoader*) {
                             ++loaded;
                             component = c;
                         });
        QObject::connect(loader, &IComponentLoader::dataLoadFailed, loader,
                         [this](IComponentLoader*) { ++failed; });
    }
    int loaded = 0;
    int failed = 0;
    // Null until a load succeeds. The tests compare the loaded count first, and since a failed
    // QCOMPARE leaves the test function, the pointer is not followed when it is null.
    IComponent* component = nullptr;
};

// Answers reads and runs queued calls until both are done (bounded).
void settle(FakeDevice& dev)
{
    // The bound ends the loop for a loader that keeps asking. That raises no error here; the
    // checks of the calling test then show it.
    for (int i = 0; i < 100; ++i) {
        const int answered = dev.answerAll();
        QCoreApplication::processEvents();
        // One zero is not enough, because the events just run may have queued new reads. With
        // nothing pending, the first pass sees zero three times with two rounds of events in
        // between and returns; a single answered read sends it round again.
        if (answered == 0 && dev.answerAll() == 0) {
            QCoreApplication::processEvents();
            if (dev.answerAll() == 0)
                return;
        }
    }
}

} // namespace

class TestComponentLoader : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function. The default timeout is static and unansweredLoadTimesOut
    // lowers it to 50, so it is set again here to keep that from leaking into other cases.
    void init() { ComponentLoader::setDefaultTimeout(30000); }

    void cachedApplicationReportsAtOnce()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        buildApp(*d.device);
        new Component(0, d.device->treeInfo(0), d.data);
        settle(*d.device);
        ComponentLoader loader(d.data);
        Result r(&loader);
        // No settle follows: the application component is already in the data, so the signal has
        // to arrive before load returns.
        loader.load(0, false, false);
        QCOMPARE(r.loaded, 1); // within the call
        QCOMPARE(r.component, d.data->appComponent());
    }

    void sectionsAskedFor()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        ComponentLoader a(d.data), b(d.data), c(d.data);
        a.load(quint16(99), true, true);
        b.load(quint16(99), false, true);
        c.load(quint16(99), false, false);
        // The links flag turns 1 into 9 in b. In a the same flag is set too, but the 7 has no 8 in
        // it.
        QCOMPARE(a.sections(), 7); // withProps wins: no links
        QCOMPARE(b.sections(), 9);
        QCOMPARE(c.sections(), 1);
    }

    void byIdBringsTheAncestorsChildren()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        buildApp(*d.device);
        new Component(0, d.device->treeInfo(0), d.data); // asks for the app's children
        settle(*d.device);
        // Only the app's direct children are here. Users (3) is one level further down, so the
        // load below has to fetch its way from service.
        QVERIFY(!d.data->component(3));

        ComponentLoader loader(d.data);
        Result r(&loader);
        loader.load(quint16(4), true, false);
        settle(*d.device);
        QCOMPARE(r.loaded, 1);
        QCOMPARE(r.component->name(), QStringLiteral("admin"));
        // The way down to the target is 0, 1, 3, 4. Guest (5) and play (10) are not on it, but
        // come along as siblings.
        for (quint16 id : {0, 1, 3, 4, 5, 10})
            QVERIFY2(d.data->component(id), qPrintable(QString::number(id)));
        // The target has no children: its own data is not read by an id load.
        QVERIFY(!r.component->isDataLoaded(Props));

        // With props, an id load reads the children's properties.
        ComponentLoader users(d.data);
        Result ru(&users);
        users.load(quint16(3), true, true);
        settle(*d.device);
        QCOMPARE(ru.loaded, 1);
        QVERIFY(d.data->component(4)->isDataLoaded(Props));
        QVERIFY(d.data->component(5)->isDataLoaded(Props));
        // Both flags were set in the load, and properties win over links here just as in
        // sectionsAskedFor.
        QVERIFY(!d.data->component(4)->isDataLoaded(Links));
    }

    void twoLoadersTogether()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        buildApp(*d.device);
        new Component(0, d.device->treeInfo(0), d.data);
        settle(*d.device);
        ComponentLoader l1(d.data), l2(d.data);
        Result r1(&l1), r2(&l2);
        l1.load(quint16(12), false, false);
        // The swap that follows needs both reads to be waiting, so nothing may be answered between
        // these two loads and the swap.
        l2.load(quint16(4), false, false);
        // Answer the second request first.
        std::swap(d.commander->reads[0], d.commander->reads[1]);
        settle(*d.device);
        QCOMPARE(r1.loaded, 1);
        QCOMPARE(r2.loaded, 1);
        // Each loader has to pick out its own component, though the answers came in the opposite
        // order to the requests.
        QCOMPARE(r1.component->id(), quint16(12));
        QCOMPARE(r2.component->id(), quint16(4));
    }

    void byPath()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        buildApp(*d.device);
        new Component(0, d.device->treeInfo(0), d.data);
        // The application's children are not read yet: the loader waits and retries.
        ComponentLoader loader(d.data);
        Result r(&loader);
        loader.load(QStringLiteral("/play/rampA"), false, true);
        // A zero sum means that neither outcome has been reported so far.
        QCOMPARE(r.loaded + r.failed, 0);
        settle(*d.device);
        QCOMPARE(r.loaded, 1);
        QCOMPARE(r.component->relativePath(), QStringLiteral("/play/rampA"));
        QVERIFY(r.component->isDataLoaded(Links)); // its own links
        QCOMPARE(r.component->links().size(), 1);
        // Its link brought the component at the other end.
        settle(*d.device);
        QVERIFY(d.data->component(13));

        // A child that does not exist below a folder whose children are all here.
        ComponentLoader missing(d.data);
        Result rm(&missing);
        missing.load(QStringLiteral("/play/nothing"), false, false);
        // The failure comes within load, with no settle. All of play's children are known, so
        // waiting could not bring this name.
        QCOMPARE(rm.failed, 1);
        QCOMPARE(rm.loaded, 0);

        ComponentLoader props(d.data);
        Result rp(&props);
        props.load(QStringLiteral("/play/adder"), true, false);
        settle(*d.device);
        QCOMPARE(rp.loaded, 1);
        // A load by path reads the target's own properties, whereas the load by id above left
        // those of its target unread.
        QVERIFY(d.data->component(13)->isDataLoaded(Props));
    }

    void withoutDeviceDataFails()
    {
        ComponentLoader a(nullptr), b(nullptr);
        Result ra(&a), rb(&b);
        // Both overloads have to fail within the call, since without device data no answer can
        // come later.
        a.load(quint16(1), false, false);
        b.load(QStringLiteral("/x"), false, false);
        QCOMPARE(ra.failed, 1);
        QCOMPARE(rb.failed, 1);
    }

    void refusedReadFailsOnlyItsLoader()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        buildApp(*d.device);
        new Component(0, d.device->treeInfo(0), d.data);
        settle(*d.device);
        // Reads of component 77 are refused. It has no parent in the tree, so the other loader's
        // way to rampA does not pass through it.
        d.device->failing = {77};
        d.device->add(77, MathKit, Add2Type, "ghost", NoParentId);
        ComponentLoader bad(d.data), good(d.data);
        Result rb(&bad), rg(&good);
        bad.load(quint16(77), false, false);
        good.load(quint16(11), false, false);
        // Both loads are under way by now and share one commander, so this shows that the refusal
        // reaches just the loader that asked.
        settle(*d.device);
        QCOMPARE(rb.failed, 1);
        QCOMPARE(rb.loaded, 0);
        QCOMPARE(rg.loaded, 1);
        QCOMPARE(rg.failed, 0);
    }

    void unansweredLoadTimesOut()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        // Has to be set before the load starts; init puts the long default back for the next case.
        ComponentLoader::setDefaultTimeout(50);
        ComponentLoader loader(d.data);
        QSignalSpy failed(&loader, &IComponentLoader::dataLoadFailed);
        loader.load(quint16(30), false, false); // never answered
        // QSignalSpy::wait runs the event loop and counts only signals emitted after it begins, so
        // a failure raised inside load would not satisfy it.
        QVERIFY(failed.wait(2000));
        QCOMPARE(failed.count(), 1);
        // A late answer changes nothing.
        new Component(30, new ComponentTreeInfo, d.data);
        // Gives a loader that still listened for component 30 the chance to react; the count must
        // stay at 1.
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 1);
    }

    void batchLoader()
    {
        ZEL_REQUIRE_REFERENCE();
        Device d;
        buildApp(*d.device);
        new Component(0, d.device->treeInfo(0), d.data);
        FakeProxy proxy(d.data);

        BatchComponentLoader empty(&proxy);
        QSignalSpy emptyDone(&empty, &BatchComponentLoader::dataLoaded);
        // A batch without paths is a success, reported within run.
        empty.run();
        QCOMPARE(emptyDone.count(), 1);

        BatchComponentLoader batch(&proxy);
        QSignalSpy done(&batch, &BatchComponentLoader::dataLoaded);
        QSignalSpy failed(&batch, &BatchComponentLoader::dataLoadedFailed);
        // The middle path does not exist. A single missing component must not turn the batch into
        // a failure, so one dataLoaded and no dataLoadedFailed are expected.
        batch.addPaths({"/play/rampB", "/play/none", "/service/users"});
        batch.run();
        // settle returns as soon as things are quiet, so it is repeated until the batch reports,
        // at most 50 times.
        for (int i = 0; i < 50 && done.isEmpty(); ++i)
            settle(*d.device);
        QCOMPARE(done.count(), 1);
        QCOMPARE(failed.count(), 0);
        QVERIFY(d.data->componentByPath("/service/users"));
        // The batch takes no flags, yet it brings the links of its targets.
        QVERIFY(d.data->componentByPath("/service/users")->isDataLoaded(Links));
        QVERIFY(d.data->componentByPath("/play/rampB")->isDataLoaded(Links));

        // Without device data the batch reports failure.
        FakeProxy gone(nullptr);
        BatchComponentLoader orphan(&gone);
        QSignalSpy orphanFailed(&orphan, &BatchComponentLoader::dataLoadedFailed);
        orphan.addPaths({"/play"});
        orphan.run();
        QCOMPARE(orphanFailed.count(), 1);
    }
};

// QTEST_MAIN supplies the application object that queued calls and timers need. The moc file has
// to be included below because the Q_OBJECT classes are defined in this source file.
QTEST_MAIN(TestComponentLoader)
#include "tst_component_loader.moc"
