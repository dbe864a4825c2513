#include "graphicseditor_test_support.h"

#include "graphics_commands.h"
#include "gx_doc.h"

#include <QFont>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtTest>

using namespace GxEditorTest;

class TstGraphicScene : public QObject
{
    Q_OBJECT

private:
    static QStringList sortedNames(GraphicScene* scene)
    {
        QStringList names;
        for (GxObject* o : scene->getGxObjects(false))
            names << o->name();
        names.sort();
        return names;
    }
    static void press(GraphicScene* scene, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        scene->keyPressEvent(&event);
    }

private slots:
    void initTestCase() { QCoreApplication::setOrganizationName(QStringLiteral("ZelTest")); }

    // A selected object's frame and handles cover the pixels a one-pixel pen
    // drew them with (a rectangle's right and bottom edges included), for an
    // object free to move and for a locked one (grey handles).
    void selectionFrameAndHandlesPixels()
    {
        for (const bool locked : {false, true}) {
            SceneFixture f;
            GxObject* o = f.add(QStringLiteral("A"), QRect(10, 10, 40, 30));
            QVERIFY(o);
            o->widget()->setLocked(locked);
            const auto render = [o, locked](bool selected, bool reference) {
                o->setSelected(selected);
                QImage image(80, 60, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.translate(10, 10); // the handles stick out of the object
                QStyleOptionGraphicsItem option;
                o->paint(&painter, &option, nullptr);
                if (reference) {
                    const QColor color = o->groupColor();
                    painter.setPen(QPen(QBrush(color), 1));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(o->rect());
                    painter.setBrush(locked ? QColor(Qt::lightGray) : color);
                    for (int i = 0; i < 8; ++i)
                        painter.drawRect(o->handleRect(i));
                }
                return image;
            };
            const QImage filled = render(true, false);
            const QImage stroked = render(false, true);
            QCOMPARE(filled, stroked);
        }
    }

    // A scene takes its objects' widgets with it at once: a closed page's
    // thousands of widgets are not left for a later turn of the event loop.
    void deletedSceneTakesItsWidgets()
    {
        SceneFixture f;
        const QPointer<GxWidget> a = f.add("A", QRect(0, 0, 10, 10))->widget();
        const QPointer<GxWidget> b = f.add("B", QRect(20, 0, 10, 10))->widget();
        QVERIFY(a && b);
        delete f.scene;
        f.scene = nullptr;
        QVERIFY(a.isNull());
        QVERIFY(b.isNull());
    }

    // A page loaded the way the view opens it (read on a worker, objects
    // made in slices) is the page loaded at once: same objects, groups and
    // canvas, and it saves to the same bytes.
    void asyncLoadGivesTheSamePage()
    {
        SceneFixture source;
        source.scene->initCanvas({{"width", "3000"}, {"height", "2000"}, {"backgroundColor", "1,2,3,255"}});
        for (int i = 0; i < 300; ++i) {
            GxObject* o = source.add(QStringLiteral("W%1").arg(i), QRect(i % 30 * 90, i / 30 * 30, 80, 24));
            o->widget()->setGroupName(i % 7 == 0 ? QStringLiteral("g%1").arg(i / 35) : QString());
            GxValueEvent e;
            e.propName = QStringLiteral("text");
            e.dataSource = {{"compPath", QStringLiteral("/Plant/P%1").arg(i)}, {"slotName", "out"}};
            o->widget()->setValueEvent(e.propName, e);
        }
        const QString path = source.app().filePath("page.gr");
        QCOMPARE(source.scene->saveToFile(path), QString());

        QUndoStack stackA;
        GraphicScene atOnce(&stackA, &source.host);
        QVERIFY(atOnce.loadFile(path));
        QUndoStack stackB;
        GraphicScene sliced(&stackB, &source.host);
        QSignalSpy finished(&sliced, &GraphicScene::loadFinished);
        sliced.loadFileAsync(path);
        QVERIFY(sliced.isLoading());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(!sliced.isLoading());
        QVERIFY(!sliced.isModified());
        QVERIFY(sliced.selectedItems().isEmpty());
        QCOMPARE(sliced.getGxObjects(false).size(), 300);
        QCOMPARE(sortedNames(&sliced), sortedNames(&atOnce));
        // Groups: fresh names, the same members.
        auto groupsOf = [](GraphicScene* scene) {
            QMap<QString, QStringList> byGroup;
            for (GxObject* o : scene->getGxObjects(false))
                byGroup[o->widget()->groupName()] << o->name();
            QList<QStringList> groups;
            for (auto it = byGroup.begin(); it != byGroup.end(); ++it) {
                it->sort();
                if (!it.key().isEmpty())
                    groups << *it;
            }
            std::sort(groups.begin(), groups.end());
            return groups;
        };
        QCOMPARE(groupsOf(&sliced), groupsOf(&atOnce));
        QCOMPARE(groupsOf(&sliced).size(), 9);
        QCOMPARE(sliced.canvas()->size(), QSize(3000, 2000));
        QCOMPARE(sliced.canvas()->backgroundColor(), QColor(1, 2, 3));
        // The same text (group names aside), and saved the same bytes.
        auto withoutGroups = [](QString text) {
            static const QRegularExpression group(QStringLiteral("groupName=\"[^\"]*\""));
            return text.replace(group, QStringLiteral("groupName=\"\""));
        };
        QCOMPARE(withoutGroups(sliced.compositeXml(false, true)), withoutGroups(atOnce.compositeXml(false, true)));
        QCOMPARE(atOnce.saveToFile(path + ".a"), QString());
        QCOMPARE(sliced.saveToFile(path + ".b"), QString());
        QFile a(path + ".a");
        QFile b(path + ".b");
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(withoutGroups(QString::fromUtf8(b.readAll())), withoutGroups(QString::fromUtf8(a.readAll())));

        // A page that cannot be read ends the load too, with nothing in.
        GraphicScene broken(&stackB, &source.host);
        QSignalSpy failed(&broken, &GraphicScene::loadFinished);
        QVERIFY(GxTest::writeText(source.app().filePath("broken.gr"), "<grDoc><canvas"));
        broken.loadFileAsync(source.app().filePath("broken.gr"));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toBool(), false);
        QVERIFY(broken.getGxObjects(false).isEmpty());
        QVERIFY(!broken.finishLoading());
    }

    // A scene deleted while its page is read, or while its objects are
    // made, takes the load with it; finishing a load at once makes the rest.
    void loadsEndWithTheirScene()
    {
        SceneFixture source;
        for (int i = 0; i < 800; ++i)
            source.add(QStringLiteral("W%1").arg(i), QRect(i % 40 * 90, i / 40 * 30, 80, 24));
        const QString path = source.app().filePath("page.gr");
        QCOMPARE(source.scene->saveToFile(path), QString());

        QUndoStack stack;
        {
            // Gone before the reader is done.
            auto* scene = new GraphicScene(&stack, &source.host);
            scene->loadFileAsync(path);
            delete scene;
        }
        {
            // Gone between two slices.
            auto* scene = new GraphicScene(&stack, &source.host);
            QSignalSpy finished(scene, &GraphicScene::loadFinished);
            scene->loadFileAsync(path);
            QTRY_VERIFY_WITH_TIMEOUT(!scene->getGxObjects(false).isEmpty(), 60000);
            const bool cutShort = scene->isLoading();
            delete scene;
            if (!cutShort)
                qWarning("the page loaded in one slice: deleting between slices not exercised");
        }
        {
            // Finished at once: every object in, the signal once.
            GraphicScene scene(&stack, &source.host);
            QSignalSpy finished(&scene, &GraphicScene::loadFinished);
            scene.loadFileAsync(path);
            QVERIFY(scene.finishLoading());
            QCOMPARE(scene.getGxObjects(false).size(), 800);
            QCOMPARE(finished.size(), 1);
            // A second load started over a running one replaces it.
            GraphicScene twice(&stack, &source.host);
            QSignalSpy done(&twice, &GraphicScene::loadFinished);
            twice.loadFileAsync(source.app().filePath("missing.gr"));
            twice.loadFileAsync(path);
            QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
            QCOMPARE(done.first().first().toBool(), true);
            QCOMPARE(twice.getGxObjects(false).size(), 800);
            QTest::qWait(50);
            QCOMPARE(done.size(), 1);
        }
        // The readers still running finish into nothing.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    void viewDataDefaultsAndClamping()
    {
        TestAppDir app;
        GraphicViewData* data = GraphicViewData::instance();
        data->reload();
        QCOMPARE(data->gridUnitValue(), 14);
        QCOMPARE(data->dragHandleSize(), 6);
        QVERIFY(data->showCanvasGrid() && data->showWidgetGrid());
        QCOMPARE(data->sceneLength(), 1120);

        QSignalSpy changed(data, &GraphicViewData::dataChanged);
        data->setGridUnitValue(20);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(QSettings().value("UI/Graphic/gridUnitValue").toInt(), 20);
        QCOMPARE(data->sceneLength(), 1600);
        data->setGridUnitValue(20);
        QCOMPARE(changed.count(), 2);

        // A unit of 0 from the settings file would divide by zero.
        for (int bad : {0, -5, 1000}) {
            QSettings().setValue("UI/Graphic/gridUnitValue", bad);
            data->reload();
            QCOMPARE(data->gridUnitValue(), 14);
        }
        data->setGridUnitValue(0);
        QCOMPARE(data->gridUnitValue(), 14);
        QSettings().remove("UI/Graphic");
        data->reload();
    }

    void uniqueNamesAfterAddDeleteAndUndo()
    {
        SceneFixture f;
        GxWidgetData d = GxTest::definition("GrLabel", QString(), "Label");
        f.scene->addGxObject(&d, QPointF(10, 10));
        f.scene->addGxObject(&d, QPointF(20, 20));
        QCOMPARE(sortedNames(f.scene), (QStringList{"Label_1", "Label_2"}));
        f.scene->deleteGxObject("Label_1");
        f.scene->addGxObject(&d, QPointF(30, 30));
        QCOMPARE(sortedNames(f.scene), (QStringList{"Label_1", "Label_2"}));

        // Requested names are trimmed; a taken one falls back to numbering.
        GxWidgetData named = GxTest::definition("GrLabel", "  Title  ", "Label");
        QCOMPARE(f.scene->createGxObject(&named, QPointF()), QStringLiteral("Title"));
        QCOMPARE(f.scene->createGxObject(&named, QPointF()), QStringLiteral("Label_3"));
        for (GxObject* o : f.scene->getGxObjects(false))
            QCOMPARE(o->label(), o->name());

        // Undo of an add removes exactly that object; redo brings the name back.
        QCOMPARE(f.stack.count(), 3);
        f.stack.undo();
        QCOMPARE(sortedNames(f.scene), (QStringList{"Label_2", "Label_3", "Title"}));
        f.stack.redo();
        QCOMPARE(sortedNames(f.scene), (QStringList{"Label_1", "Label_2", "Label_3", "Title"}));
    }

    void deleteAndUndoRestoresObjects()
    {
        SceneFixture f;
        f.add("A", QRect(10, 20, 40, 30));
        f.add("B", QRect(110, 60, 40, 30));
        f.scene->getGxObject("A")->setLabel(QStringLiteral("Pump A"));
        f.scene->clearSelection();
        f.scene->selectGxObject("A");
        f.scene->doDelete(false);
        QCOMPARE(sortedNames(f.scene), QStringList{"B"});
        f.stack.undo();
        QCOMPARE(sortedNames(f.scene), (QStringList{"A", "B"}));
        // The object comes back as it was, its label too, and selected.
        GxObject* back = f.scene->getGxObject("A");
        QCOMPARE(back->widget()->rect(), QRect(10, 20, 40, 30));
        QCOMPARE(back->label(), QStringLiteral("Pump A"));
        QVERIFY(back->isSelected());
        // Back, it is heard again, once for each change; held by the step
        // after a redo, it is not.
        int told = 0;
        connect(f.scene, &GraphicScene::propertyChanged, this, [&told] { ++told; });
        back->widget()->setGroupName(QStringLiteral("g"));
        QCOMPARE(told, 1);
        f.stack.redo();
        QCOMPARE(sortedNames(f.scene), QStringList{"B"});
        back->widget()->setGroupName(QStringLiteral("h"));
        QCOMPARE(told, 1);
        // A new object may take the name while the deleted one waits.
        GxWidgetData d = GxTest::definition("GrLabel", "A", "Label");
        QCOMPARE(f.scene->createGxObject(&d, QPointF()), QStringLiteral("A"));
    }

    // Overlapping objects deleted together (a few, or more than a step
    // repaints one by one, picked in no order) come back by the undo each
    // where it was in the stacking order: the same one covers the other.
    void deleteAndUndoKeepStackingOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("a few") << 5;
        QTest::newRow("many") << GraphicScene::kManyObjects + 20;
    }
    void deleteAndUndoKeepStackingOrder()
    {
        QFETCH(int, count);
        SceneFixture f;
        for (int i = 0; i < count; ++i)
            f.add(QStringLiteral("W%1").arg(i), QRect(10 + i, 10, 40, 30));
        f.add(QStringLiteral("kept"), QRect(0, 0, 40, 30));
        auto stacking = [&] {
            QStringList names;
            for (QGraphicsItem* item : f.scene->items(Qt::AscendingOrder)) {
                if (auto* object = dynamic_cast<GxObject*>(item))
                    names << object->name();
            }
            return names;
        };
        const QStringList before = stacking();
        f.scene->clearSelection();
        for (int i = count - 1; i >= 0; i -= 2)
            f.scene->getGxObject(QStringLiteral("W%1").arg(i))->setSelected(true);
        f.scene->doDelete(false);
        QCOMPARE(f.scene->getGxObjects(false).size(), 1 + count / 2);
        f.stack.undo();
        QStringList expected = before;
        QStringList putBack;
        for (const QString& name : before) {
            if (name.startsWith('W') && name.mid(1).toInt() % 2 == (count - 1) % 2)
                putBack << name;
        }
        for (const QString& name : putBack)
            expected.removeOne(name);
        QCOMPARE(stacking(), expected + putBack);
    }

    void recentList()
    {
        SceneFixture f;
        auto stored = [] {
            return hostSetting("Plant/Boiler 2", "Graphics/MostRecentUsedWidgets").toString();
        };
        GxWidgetData label = GxTest::definition("GrLabel", QString(), "Label");
        GxWidgetData value = GxTest::definition("GrLabel", QString(), "Value");
        f.scene->addGxObject(&label, QPointF());
        QCOMPARE(stored(), QStringLiteral("Label"));
        f.scene->addGxObject(&value, QPointF());
        f.scene->addGxObject(&label, QPointF());
        QCOMPARE(stored(), QStringLiteral("Label,Value"));
        // Empty entries of an older value are dropped; at most ten are kept.
        setHostSetting("Plant/Boiler 2", "Graphics/MostRecentUsedWidgets", ",a,,b,c,d,e,f,g,h,i,j,k");
        f.scene->addGxObject(&label, QPointF());
        QCOMPARE(stored(), QStringLiteral("Label,a,b,c,d,e,f,g,h,i"));
        QCOMPARE(f.scene->recentWidgetTypes().size(), 10);
        // A null definition adds nothing and records nothing.
        const int count = f.stack.count();
        f.scene->addGxObject(nullptr, QPointF());
        QCOMPARE(f.stack.count(), count);
    }

    void arrowKeysOneUndoStepEach()
    {
        SceneFixture f;
        GxObject* a = f.add("A", QRect(1, 5, 40, 30));
        f.scene->clearSelection();
        a->setSelected(true);
        press(f.scene, Qt::Key_Right);
        QCOMPARE(a->pos(), QPointF(2, 5));
        press(f.scene, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(a->pos(), QPointF(2, 19));
        press(f.scene, Qt::Key_Left);
        press(f.scene, Qt::Key_Left);
        press(f.scene, Qt::Key_Left);
        QCOMPARE(a->pos(), QPointF(0, 19));
        QCOMPARE(a->widget()->rect().topLeft(), QPoint(0, 19));
        QCOMPARE(f.stack.count(), 5);
        f.stack.undo();
        f.stack.undo();
        f.stack.undo();
        QCOMPARE(a->pos(), QPointF(2, 19));
        f.stack.undo();
        QCOMPARE(a->pos(), QPointF(2, 5));

        // A locked object records a step but stays.
        a->setLocked(true);
        press(f.scene, Qt::Key_Up);
        QCOMPARE(f.stack.count(), 2);
        QCOMPARE(a->pos(), QPointF(2, 5));
    }

    void moveSnapsAndClamps()
    {
        SceneFixture f;
        GxObject* a = f.add("A", QRect(10, 10, 40, 30));
        f.scene->moveGxObjects(QPointF(12, 3), {"A", "missing"}, true);
        QCOMPARE(a->pos(), QPointF(28, 14));
        f.scene->moveGxObjects(QPointF(5000, -5000), {"A"}, false);
        QCOMPARE(a->pos(), QPointF(1120, 0));
    }

    void alignment_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QPoint>("a");
        QTest::addColumn<QPoint>("b");
        // A at (10, 20) 40x30, B at (100, 80) 80x20; bounding rectangles are
        // widened by 3 on every side.
        QTest::newRow("left") << int(Qt::AlignLeft) << QPoint(10, 20) << QPoint(10, 80);
        QTest::newRow("right") << int(Qt::AlignRight) << QPoint(140, 20) << QPoint(100, 80);
        QTest::newRow("hcenter") << int(Qt::AlignHCenter) << QPoint(75, 20) << QPoint(55, 80);
        QTest::newRow("top") << int(Qt::AlignTop) << QPoint(10, 20) << QPoint(100, 20);
        QTest::newRow("bottom") << int(Qt::AlignBottom) << QPoint(10, 70) << QPoint(100, 80);
        QTest::newRow("vcenter") << int(Qt::AlignVCenter) << QPoint(10, 45) << QPoint(100, 50);
        QTest::newRow("other") << int(Qt::AlignJustify) << QPoint(10, 20) << QPoint(100, 80);
    }

    void alignment()
    {
        QFETCH(int, alignment);
        QFETCH(QPoint, a);
        QFETCH(QPoint, b);
        SceneFixture f;
        GxObject* oa = f.add("A", QRect(10, 20, 40, 30));
        GxObject* ob = f.add("B", QRect(100, 80, 80, 20));
        oa->setSelected(true);
        ob->setSelected(true);
        f.scene->doAlignment(alignment);
        QCOMPARE(oa->pos().toPoint(), a);
        QCOMPARE(ob->pos().toPoint(), b);
        QCOMPARE(f.stack.count(), 1);
        if (alignment == Qt::AlignRight)
            QCOMPARE(oa->sceneBoundingRect().right(), ob->sceneBoundingRect().right());
        f.stack.undo();
        QCOMPARE(oa->pos().toPoint(), QPoint(10, 20));
        QCOMPARE(ob->pos().toPoint(), QPoint(100, 80));
    }

    void alignmentMovesGroupsAsBlocksAndClamps()
    {
        SceneFixture f;
        GxObject* a = f.add("A", QRect(100, 100, 20, 20));
        GxObject* b = f.add("B", QRect(200, 150, 20, 20));
        GxObject* c = f.add("C", QRect(50, 300, 20, 20));
        f.scene->clearSelection();
        a->setSelected(true);
        b->setSelected(true);
        QCOMPARE(f.scene->groupSelection("g"), QString());
        f.scene->clearSelection();
        a->setSelected(true); // selects the whole group
        QVERIFY(b->isSelected());
        c->setSelected(true);
        f.scene->doAlignment(Qt::AlignLeft);
        QCOMPARE(a->pos().toPoint(), QPoint(50, 100));
        QCOMPARE(b->pos().toPoint(), QPoint(150, 150)); // inner layout kept
        QCOMPARE(c->pos().toPoint(), QPoint(50, 300));

        // An object pushed past the scene edge stops at W - width.
        f.scene->clearSelection();
        GxObject* wide = f.add("W", QRect(0, 500, 1200, 20));
        GxObject* d = f.add("D", QRect(900, 600, 20, 20));
        f.scene->clearSelection();
        wide->setSelected(true);
        d->setSelected(true);
        f.scene->doAlignment(Qt::AlignRight);
        QCOMPARE(d->pos().toPoint().x(), 1120 - 26);
        QCOMPARE(wide->pos().toPoint().x(), 1120 - 1206); // the far limit wins
    }

    void groupsAndLocks()
    {
        SceneFixture f;
        GxObject* a = f.add("A", QRect(0, 0, 20, 20));
        GxObject* b = f.add("B", QRect(30, 0, 20, 20));
        GxObject* c = f.add("C", QRect(60, 0, 20, 20));
        f.scene->clearSelection();
        a->setLocked(true);
        a->setSelected(true);
        b->setSelected(true);
        QCOMPARE(f.scene->groupSelection(QString()), QStringLiteral("invalid group name: "));
        QCOMPARE(f.scene->groupSelection("g1"), QString());
        QVERIFY(!a->isLocked() && !b->isLocked()); // mixed selection is unlocked
        QCOMPARE(f.scene->groupNames(false), QStringList{"g1"});

        // A name used only outside the selection is refused.
        f.scene->clearSelection();
        c->setSelected(true);
        QCOMPARE(f.scene->groupSelection("g1"), QStringLiteral("invalid group name: g1"));
        QCOMPARE(c->widget()->groupName(), QString());
        // ... but one of the selection lets the group grow.
        a->setSelected(true);
        QVERIFY(b->isSelected());
        QCOMPARE(f.scene->groupSelection("g1"), QString());
        QCOMPARE(f.scene->getGroupObjects("g1").size(), 3);

        // Locking one member locks the group; the same for unlocking.
        b->setLocked(true);
        QVERIFY(a->isLocked() && c->isLocked());
        c->setLocked(false);
        QVERIFY(!a->isLocked() && !b->isLocked());
        // All locked: grouping keeps them locked.
        f.scene->lockSelection();
        QCOMPARE(f.scene->groupSelection("g1"), QString());
        QVERIFY(a->isLocked() && b->isLocked() && c->isLocked());
        f.scene->ungroupSelection();
        QVERIFY(f.scene->groupNames(false).isEmpty());
        QCOMPARE(f.stack.count(), 0); // grouping and locking are not undo steps
    }

    // Selecting members of groups, one at a time or by a click (which
    // deselects the rest first), selects exactly their whole groups, and
    // the selection is told changed a bounded number of times, not once
    // for each member; locking one member of a large group locks it whole.
    void selectingAMemberSelectsItsGroup_data()
    {
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("expected"); // the first letters selected
        QTest::newRow("member of A") << QStringList{"A7"} << QString() << "A";
        QTest::newRow("ungrouped") << QStringList{"C3"} << QString() << "C3";
        QTest::newRow("members of A and B") << QStringList{"A1", "B2"} << QString() << "A B";
        QTest::newRow("ungrouped and member of B") << QStringList{"C0", "B9"} << QString() << "B C0";
        QTest::newRow("click on B with A selected") << QStringList{"A1"} << "B4" << "B";
        QTest::newRow("click on a selected member") << QStringList{"B1"} << "B6" << "B";
        QTest::newRow("click on ungrouped with B selected") << QStringList{"B1"} << "C2" << "C2";
    }
    void selectingAMemberSelectsItsGroup()
    {
        QFETCH(QStringList, picked);
        QFETCH(QString, clicked);
        QFETCH(QString, expected);
        SceneFixture f;
        // 150 in group gA, 100 in gB, 5 without a group.
        const QList<QPair<QChar, int>> kinds{{'A', 150}, {'B', 100}, {'C', 5}};
        int i = 0;
        for (const auto& [letter, count] : kinds) {
            for (int k = 0; k < count; ++k, ++i) {
                GxObject* o = f.add(QStringLiteral("%1%2").arg(letter).arg(k), QRect(i % 20 * 50, i / 20 * 30, 40, 20));
                if (letter != 'C')
                    o->widget()->setGroupName(QStringLiteral("g%1").arg(letter));
            }
        }
        f.scene->clearSelection();
        QGraphicsView view(f.scene);
        view.resize(1200, 900);
        QSignalSpy changes(f.scene, &QGraphicsScene::selectionChanged);
        for (const QString& label : picked)
            f.scene->getGxObjectByLabel(label)->setSelected(true);
        if (!clicked.isEmpty()) {
            GxObject* o = f.scene->getGxObjectByLabel(clicked);
            const QPoint at = view.mapFromScene(o->sceneBoundingRect().center());
            QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        }
        QStringList wanted;
        for (const QString& part : expected.split(' ')) {
            for (GxObject* o : f.scene->getGxObjects(false)) {
                if (part.size() == 1 ? o->label().startsWith(part) : o->label() == part)
                    wanted << o->label();
            }
        }
        QStringList selected;
        for (GxObject* o : f.scene->getGxObjects(true))
            selected << o->label();
        wanted.sort();
        selected.sort();
        QCOMPARE(selected, wanted);
        // Twice for each pick, and for the click's press and release.
        const int told = 2 * (picked.size() + (clicked.isEmpty() ? 0 : 2));
        QVERIFY2(changes.count() <= told, qPrintable(QString::number(changes.count())));

        // Locking one member locks every member, and unlocking unlocks all.
        QList<GxObject*> groupA = f.scene->getGroupObjects(QStringLiteral("gA"));
        QCOMPARE(groupA.size(), 150);
        groupA.at(40)->setLocked(true);
        QVERIFY(std::all_of(groupA.cbegin(), groupA.cend(), [](GxObject* o) { return o->isLocked(); }));
        QVERIFY(!f.scene->getGxObjectByLabel("B0")->isLocked());
        groupA.at(3)->setLocked(false);
        QVERIFY(std::none_of(groupA.cbegin(), groupA.cend(), [](GxObject* o) { return o->isLocked(); }));
    }

    // A label fitted to its text keeps fitting it when the text changes; a
    // size the user chose stays.
    void fittedLabelFollowsItsText()
    {
        SceneFixture f;
        GxObject* fitted = f.add("A", QRect(10, 10, 40, 30));
        GxObject* sized = f.add("B", QRect(100, 10, 40, 30));
        for (GxObject* o : {fitted, sized})
            o->widget()->setProperty("text", QStringLiteral("Pump"));
        fitted->fitContent();
        const QSize before = fitted->size();
        fitted->widget()->setProperty("text", QStringLiteral("Pump speed of the boiler"));
        QCOMPARE(fitted->size(), fitted->widget()->preferredSize());
        QVERIFY(fitted->size().width() > before.width());
        QCOMPARE(fitted->widget()->rect().size(), fitted->size());
        fitted->widget()->setProperty("text", QStringLiteral("Pump"));
        QCOMPARE(fitted->size(), before);
        sized->setSize(QSize(40, 30));
        sized->widget()->setProperty("text", QStringLiteral("Pump speed of the boiler"));
        QCOMPARE(sized->size(), QSize(40, 30));
    }

    // A label the size of its text, also one read back from its saved page,
    // takes the size of a new text or font rather than clipping it; a size
    // the user chose, or a locked label, stays.
    void labelTakesTheSizeOfItsNewContent_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("sized"); // fitted, chosen or locked
        QTest::newRow("longer text") << "text" << QVariant(QStringLiteral("DISCARDME")) << "fitted";
        QTest::newRow("shorter text") << "text" << QVariant(QStringLiteral("ED")) << "fitted";
        QTest::newRow("larger font") << "font" << QVariant(QFont(QStringLiteral("DejaVu Sans"), 20)) << "fitted";
        QTest::newRow("size the user chose") << "text" << QVariant(QStringLiteral("DISCARDME")) << "chosen";
        QTest::newRow("locked") << "text" << QVariant(QStringLiteral("DISCARDME")) << "locked";
    }

    void labelTakesTheSizeOfItsNewContent()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(QString, sized);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("page.gr"));
        {
            SceneFixture f;
            GxObject* label = f.add("Label_1", QRect(40, 30, 80, 60));
            label->widget()->setProperty("text", QStringLiteral("EDITED"));
            if (sized == QLatin1String("chosen"))
                label->setSize(QSize(200, 40));
            else
                label->fitContent();
            label->setLocked(sized == QLatin1String("locked"));
            QCOMPARE(f.scene->saveToFile(path), QString());
        }
        SceneFixture f;
        QVERIFY(f.scene->loadFile(path));
        GxObject* label = f.scene->getGxObject("Label_1");
        QVERIFY(label);
        const QSize before = label->size();
        label->widget()->setProperty(property.toLatin1().constData(), value);
        const QSize preferred = label->widget()->preferredSize();
        QVERIFY(preferred != before);
        if (sized == QLatin1String("fitted")) {
            QCOMPARE(label->size(), preferred);
            QCOMPARE(label->widget()->rect(), QRect(QPoint(40, 30), preferred));
        } else {
            QCOMPARE(label->size(), before);
        }
        QCOMPARE(label->pos(), QPointF(40, 30));
    }

    void objectItem()
    {
        SceneFixture f;
        GxObject* a = f.add("A", QRect(10, 10, 20, 10));
        QCOMPARE(GxObject::groupColorIndex("A"), 5);
        QCOMPARE(a->groupColor(), QColor(154, 19, 24));
        a->widget()->setGroupName("A");
        QCOMPARE(a->groupColor(), QColor(179, 156, 18));
        QCOMPARE(a->boundingRect(), QRectF(-3, -3, 26, 16));
        QCOMPARE(a->handleRect(0), QRect(7, -2, 6, 6));

        // Left handle dragged past the right edge stops at width 1.
        QVERIFY(a->resizeWithHandle(3, QPointF(19, 5)));
        QCOMPARE(a->size(), QSize(1, 10));
        QCOMPARE(a->widget()->rect(), QRect(29, 10, 1, 10));
        QVERIFY(!a->resizeWithHandle(3, QPointF(1, 5)));
        QCOMPARE(a->size(), QSize(1, 10));
        QVERIFY(!a->resizeWithHandle(0, QPointF(0, 10)));
        QVERIFY(a->resizeWithHandle(6, QPointF(30, 40)));
        QCOMPARE(a->size(), QSize(31, 41));

        // A locked widget: no resize; a new rectangle changes size, not place.
        a->setLocked(true);
        a->widget()->setRect(QRect(100, 100, 50, 50));
        QCOMPARE(a->pos(), QPointF(29, 10));
        QCOMPARE(a->size(), QSize(50, 50));

        // The tool tip lists bindings in property order, the link last; the
        // texts from the page are escaped.
        GxValueEvent e;
        e.propName = "text";
        e.dataSource = {{"compPath", "/Plant/<b>Pump1</b>"}, {"slotName", "temp"}};
        a->widget()->setValueEvent("text", e);
        e.propName = "backgroundColor";
        e.dataSource = {{"compPath", "/Plant/Pump2"}, {"slotName", "on&off"}};
        a->widget()->setValueEvent("backgroundColor", e);
        a->widget()->setLink("page2.gr?a=1&b=<2>");
        QCOMPARE(a->toolTip(), QStringLiteral("<ul><span><i>Bindings:</i></span>"
                                              "<li>&nbsp;backgroundColor -> /Plant/Pump2.on&amp;off&nbsp;</li>"
                                              "<li>&nbsp;text -> /Plant/&lt;b&gt;Pump1&lt;/b&gt;.temp&nbsp;</li>"
                                              "<li>&nbsp;link -> page2.gr?a=1&amp;b=&lt;2&gt;&nbsp;</li></ul>"));
    }

    // A page written in the background is the page written at once and is
    // then saved; an edit made while it is written keeps the page modified,
    // and a save asked for meanwhile lands after it; a failure is said and
    // keeps the page modified. Read in slices, an edit starts the reading
    // again and is saved with the page; a scene closed while its save is read
    // writes it, unless the page changed meanwhile.
    void backgroundSave()
    {
        auto bytes = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        struct SliceReset
        {
            ~SliceReset() { GraphicScene::setSaveSliceForTesting(0); }
        } sliceReset;
        GraphicScene::setSaveSliceForTesting(100000);
        auto f = std::make_unique<SceneFixture>();
        f->scene->initCanvas({{"width", "3000"}, {"height", "2000"}});
        for (int i = 0; i < 300; ++i)
            f->add(QStringLiteral("W%1").arg(i), QRect(i % 30 * 90, i / 30 * 30, 80, 24));
        const QString once = f->app().filePath("once.gr");
        const QString page = f->app().filePath("page.gr");
        QCOMPARE(f->scene->saveToFile(once), QString());
        f->scene->moveGxObjects(QPointF(10, 0), {"W0"}, false);
        f->scene->moveGxObjects(QPointF(-10, 0), {"W0"}, false);
        QVERIFY(f->scene->isModified());
        QSignalSpy finished(f->scene, &GraphicScene::saveFinished);
        f->scene->saveToFileInBackground(page);
        QVERIFY(f->scene->isSaving());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished.at(0).at(0).toString(), QString());
        QVERIFY(!f->scene->isSaving());
        QVERIFY(!f->scene->isModified());
        QCOMPARE(bytes(page), bytes(once));

        f->scene->saveToFileInBackground(page);
        f->scene->moveGxObjects(QPointF(10, 0), {"W1"}, false);
        QCOMPARE(f->scene->waitForSave(), QString());
        QCOMPARE(finished.size(), 2);
        QVERIFY(f->scene->isModified());
        QCOMPARE(bytes(page), bytes(once));
        f->scene->saveToFileInBackground(page);
        f->scene->moveGxObjects(QPointF(10, 0), {"W2"}, false);
        QCOMPARE(f->scene->saveToFile(page), QString());
        QCOMPARE(finished.size(), 3);
        QVERIFY(!f->scene->isModified());
        const QByteArray moved = bytes(page);
        QVERIFY(moved != bytes(once));

        f->scene->moveGxObjects(QPointF(10, 0), {"W3"}, false);
        f->scene->saveToFileInBackground(f->app().filePath("missing/page.gr"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 4, 60000);
        QVERIFY(finished.at(3).at(0).toString().contains("missing/page.gr"));
        QVERIFY(f->scene->isModified());
        QCOMPARE(bytes(page), moved);

        GraphicScene::setSaveSliceForTesting(50);
        f->scene->saveToFileInBackground(page);
        QVERIFY(f->scene->isSaving());
        f->scene->moveGxObjects(QPointF(10, 0), {"W4"}, false);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 5, 60000);
        QCOMPARE(finished.at(4).at(0).toString(), QString());
        QVERIFY(!f->scene->isModified());
        const QString expected = f->app().filePath("expected.gr");
        QCOMPARE(f->scene->saveToFile(expected), QString());
        QCOMPARE(bytes(page), bytes(expected));
        QVERIFY(bytes(page) != moved);

        f->scene->moveGxObjects(QPointF(10, 0), {"W5"}, false);
        QCOMPARE(f->scene->saveToFile(expected), QString());
        QVERIFY(QFile::remove(page));
        f->scene->saveToFileInBackground(page);
        QVERIFY(f->scene->isSaving());
        delete f->scene;
        f->scene = nullptr;
        QCOMPARE(bytes(page), bytes(expected));
        f.reset();

        SceneFixture g;
        for (int i = 0; i < 200; ++i)
            g.add(QStringLiteral("V%1").arg(i), QRect(i % 20 * 90, i / 20 * 30, 80, 24));
        const QString changed = g.app().filePath("changed.gr");
        g.scene->saveToFileInBackground(changed);
        g.scene->moveGxObjects(QPointF(10, 0), {"V1"}, false);
        delete g.scene;
        g.scene = nullptr;
        QVERIFY(!QFile::exists(changed));
    }

    void canvasAndModifiedState()
    {
        SceneFixture f;
        QSignalSpy modified(f.scene, &GraphicScene::dataChanged);
        f.scene->initCanvas({{"width", "2000"}, {"height", "300"}, {"backgroundColor", GxDoc::colorToString(Qt::red)}});
        QCOMPARE(f.scene->sceneRect(), QRectF(0, 0, 2000, 1120));
        QCOMPARE(f.scene->canvas()->backgroundColor(), QColor(Qt::red));
        QVERIFY(!f.scene->isModified());
        f.scene->canvas()->setSize(QSize(100, 100));
        QVERIFY(f.scene->isModified());
        QCOMPARE(modified.last().at(0).toBool(), true);
        f.scene->clearHistory();
        QVERIFY(!f.scene->isModified());
        f.add("A", QRect(0, 0, 10, 10));
        QVERIFY(!f.scene->isModified());
        f.scene->moveGxObjects(QPointF(1, 1), {"A"}, false);
        QVERIFY(f.scene->isModified());
        QCOMPARE(modified.last().at(0).toBool(), true);
        f.scene->setChanged(false);
        f.stack.setClean();
        QVERIFY(!f.scene->isModified());
        QCOMPARE(modified.last().at(0).toBool(), false);

        // A step on many objects tells the page modified, not once per object.
        QStringList names;
        for (int i = 0; i < 40; ++i)
            names << f.add(QStringLiteral("M%1").arg(i), QRect(20, i * 12, 10, 10))->name();
        f.scene->setChanged(false);
        f.stack.setClean();
        modified.clear();
        f.scene->moveGxObjects(QPointF(3, 0), names, false);
        QVERIFY(f.scene->isModified());
        QVERIFY2(modified.size() <= 2, qPrintable(QString::number(modified.size())));
        QCOMPARE(modified.last().at(0).toBool(), true);
        // Whatever the undo leaves, the page was told it last.
        f.stack.undo();
        QCOMPARE(modified.last().at(0).toBool(), f.scene->isModified());
    }

    // Every command holds its scene guarded: once the scene is gone, undo
    // and redo reach nothing (a command that kept a plain pointer would
    // touch the deleted scene here).
    void commandsDoNothingOnceTheSceneIsGone()
    {
        QUndoStack stack;
        auto host = std::make_unique<FakeHost>();
        TestAppDir app;
        QPointer<GraphicScene> scene = new GraphicScene(&stack, host.get());
        GxWidgetData d = GxTest::definition("GrLabel", QString(), "Label");
        scene->addGxObject(&d, QPointF());
        scene->moveGxObjects(QPointF(5, 5), {"Label_1"}, false);
        scene->selectGxObject("Label_1");
        scene->doCopy(false);
        scene->doDelete(false);
        scene->doPaste();
        QCOMPARE(stack.count(), 4);
        // While the scene lives, each step acts on it.
        stack.undo();
        QCOMPARE(scene->getGxObjects(false).size(), 0);
        stack.undo();
        QCOMPARE(scene->getGxObjects(false).size(), 1);
        stack.undo();
        QCOMPARE(scene->getGxObject("Label_1")->pos(), QPointF(0, 0));
        stack.redo();
        QCOMPARE(scene->getGxObject("Label_1")->pos(), QPointF(5, 5));

        delete scene;
        QVERIFY(!scene);
        QCOMPARE(static_cast<const AddGxObjectCommand*>(stack.command(0))->scene(), nullptr);
        QCOMPARE(static_cast<const MoveGxObjectCommand*>(stack.command(1))->scene(), nullptr);
        QCOMPARE(static_cast<const RemoveCompositeGxObjectsCommand*>(stack.command(2))->scene(), nullptr);
        QCOMPARE(static_cast<const AddPageObjectsCommand*>(stack.command(3))->scene(), nullptr);
        stack.redo();
        stack.redo();
        stack.undo();
        stack.undo();
        stack.undo();
        stack.redo();
    }
};

QTEST_MAIN(TstGraphicScene)
#include "tst_graphic_scene.moc"
