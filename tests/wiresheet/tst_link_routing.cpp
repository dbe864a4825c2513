// Link routing: the simple routes and their rounded corners, the grid search
// around blocks with its tie-breaks, the stubs, and the geometry settings.

#include "found_test_support.h"
#include "link_layout_util.h"
#include "wiresheet_view_data.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QSettings>
#include <QtTest>

namespace {
// A stand-in block: routing only looks at the item type and its rectangle.
class Block : public QGraphicsRectItem
{
public:
    Block(qreal x, qreal y, qreal w, qreal h)
        : QGraphicsRectItem(0, 0, w, h)
    {
        setPos(x, y);
        setPen(Qt::NoPen);
    }
    int type() const override { return UserType + 1; }
};

QList<QPointF> lineEnds(const QPainterPath& path)
{
    QList<QPointF> ends;
    for (int i = 0; i < path.elementCount(); ++i) {
        // Line ends and the points of the arcs.
        const QPainterPath::Element e = path.elementAt(i);
        ends << QPointF(e.x, e.y);
    }
    return ends;
}

// A plain grid without cut-off effects, for the solver's tie-breaks.
class OpenGrid : public GridPath::Graph
{
public:
    explicit OpenGrid(int n) : m_n(n) {}
    float estimate(int a, int b) override
    {
        return float(std::abs(a % m_n - b % m_n) + std::abs(a / m_n - b / m_n));
    }
    void neighbours(int s, std::vector<GridPath::StateCost>* out, float) override
    {
        const int c = s / m_n;
        const int r = s % m_n;
        const int cand[4][2] = {{c, r - 1}, {c + 1, r}, {c, r + 1}, {c - 1, r}};
        for (auto& k : cand) {
            if (k[0] >= 0 && k[0] < m_n && k[1] >= 0 && k[1] < m_n && !blocked.contains(k[1] + k[0] * m_n))
                out->push_back({k[1] + k[0] * m_n, 1.0f});
        }
    }
    void describeState(int) override {}
    QSet<int> blocked;

private:
    int m_n;
};
} // namespace

class TestLinkRouting : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;

    void setGrid(int unit, int length = 255)
    {
        QSettings s;
        s.setValue(QStringLiteral("UI/Wiresheet/gridUnitValue"), unit);
        s.setValue(QStringLiteral("UI/Wiresheet/sceneLengthInGrid"), length);
        s.sync();
        WiresheetViewData::instance()->reload();
    }

private slots:
    void init()
    {
        m_app = std::make_unique<TestAppDir>();
        WiresheetViewData::instance()->reload();
    }
    void cleanup()
    {
        m_app.reset();
        WiresheetViewData::instance()->reload();
    }

    void simpleRoutesAndCorners_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QList<QPointF>>("ends");
        QTest::newRow("three segments")
            << QPointF(100, 40) << QPointF(300, 72)
            << QList<QPointF>{{100, 40}, {200, 40}, {200, 72}, {300, 72}}
            // Radius 8 at both corners: the lines stop 8 short of each corner.
            << QList<QPointF>{{192, 40}, {200, 64}, {300, 72}};
        QTest::newRow("five segments")
            << QPointF(100, 40) << QPointF(110, 72)
            << QList<QPointF>{{100, 40}, {108, 40}, {108, 56}, {102, 56}, {102, 72}, {110, 72}}
            // Radii 4, 3, 3 and 4.
            << QList<QPointF>{{104, 40}, {108, 53}, {105, 56}, {102, 59}, {102, 68}, {110, 72}};
    }
    void simpleRoutesAndCorners()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QList<QPointF>, points);
        QFETCH(QList<QPointF>, ends);
        LinkLayoutUtil util(16);
        util.simpleLayout(from, to);
        QCOMPARE(util.points(), points);
        const QList<QPointF> got = lineEnds(util.path());
        for (const QPointF& e : ends)
            QVERIFY2(got.contains(e), qPrintable(QStringLiteral("no line to %1,%2").arg(e.x()).arg(e.y())));
        QCOMPARE(util.path().currentPosition(), to);
    }

    void straightRouteMergesCorners()
    {
        LinkLayoutUtil util(16);
        util.simpleLayout(QPointF(100, 40), QPointF(300, 40));
        const QPainterPath p = util.path();
        // Move, two straight joins at the merged corners, the final line: no arcs.
        for (int i = 0; i < p.elementCount(); ++i)
            QVERIFY(p.elementAt(i).type != QPainterPath::CurveToElement);
        QCOMPARE(p.currentPosition(), QPointF(300, 40));
    }

    void stubs()
    {
        QGraphicsScene scene;
        scene.addItem(new Block(150, 0, 128, 200));
        // An end outside the sheet: only the stub at the other end, whatever lies between.
        const QPainterPath p = LinkLayoutUtil::routeLink(QPointF(0, 0), QPointF(300, 72), &scene);
        QCOMPARE(p.boundingRect(), QRectF(287, 69, 13, 6));
        const QPainterPath both = LinkLayoutUtil::defaultPath(QPointF(100, 40), QPointF(300, 72));
        QCOMPARE(both.boundingRect(), QRectF(100, 37, 200, 38));
        // The input of a block at the first column lies on the sheet's left
        // edge: a real end, drawn whole (one line to it), not as stubs.
        scene.addItem(new Block(0, 0, 128, 96));
        const QPainterPath edge = LinkLayoutUtil::routeLink(QPointF(300, 160), QPointF(0, 40), &scene);
        QCOMPARE(edge.toSubpathPolygons().size(), 1);
        QCOMPARE(edge.currentPosition(), QPointF(0, 40));
    }

    void routeSelection()
    {
        const QPointF from(97, 40);
        const QPointF to(415, 40);
        // Nothing in the way: the simple route.
        QGraphicsScene empty;
        LinkLayoutUtil simple(16);
        simple.simpleLayout(from, to);
        QCOMPARE(LinkLayoutUtil::routeLink(from, to, &empty), simple.path());
        // A block across it: the grid route around every block.
        QGraphicsScene scene;
        scene.addItem(new Block(192, 0, 128, 160));
        scene.addItem(new Block(600, 600, 128, 64));
        LinkLayoutUtilAStar router(16);
        QVERIFY(router.layout(from, to, {QRectF(192, 0, 128, 160), QRectF(600, 600, 128, 64)}));
        QCOMPARE(LinkLayoutUtil::routeLink(from, to, &scene), router.path());
        QVERIFY(router.path() != simple.path());
    }

    // A link into the input of a block at the sheet's first column (where
    // blocks no tool placed are shown) goes round the blocks between: along
    // the grid to the free cell of the first column above or below that
    // block, then along the outside of the sheet's left edge into the input.
    void intoTheFirstColumn_data()
    {
        QTest::addColumn<QList<QRectF>>("others");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<qreal>("enterAtY");
        // The row of blocks at the top of the sheet (side by side, 11 cells
        // apart), the link from the right of the row into the first block:
        // below the first block (rows 0..5 are its own), no way above it.
        QTest::newRow("past a row, below")
            << QList<QRectF>{{176, 0, 129, 97}, {352, 0, 129, 97}} << QPointF(657, 40) << QPointF(0, 40) << 6.5 * 16;
        // The row lower down (its first block covers rows 9..15): the free
        // cells above and below it are as near, and above comes first.
        QTest::newRow("past a row, above")
            << QList<QRectF>{{176, 160, 129, 97}, {352, 160, 129, 97}} << QPointF(657, 200) << QPointF(0, 200)
            << 8.5 * 16;
        // Below would be nearer, but a block of the first column lies right
        // below the input's block: above.
        QTest::newRow("first column taken below")
            << QList<QRectF>{{0, 336, 129, 600}} << QPointF(657, 360) << QPointF(0, 264) << 12.5 * 16;
    }
    void intoTheFirstColumn()
    {
        QFETCH(QList<QRectF>, others);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(qreal, enterAtY);
        QGraphicsScene scene;
        // The input's block at the first column, as high as the input needs,
        // and the output's block left of the output.
        const QRectF target(0, to.y() - 40 > 0 ? to.y() - 40 : 0, 129, 97);
        scene.addItem(new Block(target.x(), target.y(), target.width(), target.height()));
        scene.addItem(new Block(from.x() - 129, from.y() - 40, 129, 97));
        for (const QRectF& r : others)
            scene.addItem(new Block(r.x(), r.y(), r.width(), r.height()));
        const QPainterPath path = LinkLayoutUtil::routeLink(from, to, &scene);
        QCOMPARE(path.toSubpathPolygons().size(), 1);
        QCOMPARE(path.elementAt(0), from);
        QCOMPARE(path.currentPosition(), to);
        for (int step = 0; step <= 1000; ++step) {
            const QPointF p = path.pointAtPercent(step / 1000.0);
            for (const QRectF& r : others)
                QVERIFY2(!r.adjusted(1, 1, -1, -1).contains(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
            QVERIFY2(!target.adjusted(1, 1, -1, -1).contains(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        }
        // It comes along the outside of the left edge from the row of the
        // free cell.
        LinkLayoutUtilAStar router(16);
        QList<QRectF> all{target, QRectF(from.x() - 129, from.y() - 40, 129, 97)};
        all << others;
        QVERIFY(router.layout(from, to, all));
        const QList<QPointF> pts = router.points();
        QCOMPARE(pts.last(), to);
        QCOMPARE(pts.at(pts.size() - 2), QPointF(-8, to.y()));
        QCOMPARE(pts.at(pts.size() - 3), QPointF(-8, enterAtY));
        QCOMPARE(pts.at(pts.size() - 4), QPointF(8, enterAtY));
        QCOMPARE(path, router.path());
        // With the first column blocked above and below: the stubs.
        scene.addItem(new Block(0, 0, 40, 4080));
        QCOMPARE(LinkLayoutUtil::routeLink(from, to, &scene), LinkLayoutUtil::defaultPath(from, to));
    }

    void gridRouteIsDeterministic()
    {
        // Cell 16 grid: the route goes around the block below it and stays the same.
        LinkLayoutUtilAStar a(16);
        LinkLayoutUtilAStar b(16);
        const QList<QRectF> blocks{QRectF(192, 0, 128, 160)};
        QVERIFY(a.layout(QPointF(97, 40), QPointF(415, 40), blocks));
        QVERIFY(b.layout(QPointF(97, 40), QPointF(415, 40), blocks));
        QCOMPARE(a.points(), b.points());
        // Start cell (6, 2), goal two cells left of the input: (23, 2). The
        // block covers cells 11..19 x 0..9 after the shift up and left, so the
        // route passes below row 9.
        const QList<QPointF> pts = a.points();
        QCOMPARE(pts.first(), QPointF(97, 40));
        QCOMPARE(pts.at(1), QPointF(6.5 * 16, 2.5 * 16));
        QCOMPARE(pts.at(pts.size() - 2), QPointF(23.5 * 16, 2.5 * 16));
        QCOMPARE(pts.last(), QPointF(415, 40));
        qreal maxY = 0;
        for (const QPointF& q : pts)
            maxY = std::max(maxY, q.y());
        QCOMPARE(maxY, 10.5 * 16);
        // Orthogonal steps of one cell between the grid points.
        for (int i = 2; i < pts.size() - 1; ++i)
            QCOMPARE((pts.at(i) - pts.at(i - 1)).manhattanLength(), 16.0);
    }

    void solverTieBreaks()
    {
        // On an open 3 x 3 grid from the centre-left cell to the centre-right
        // one, the equal routes through the top are preferred: up comes first.
        OpenGrid grid(3);
        GridPath::PathSolver solver(&grid);
        std::vector<int> path;
        float cost = 0;
        // state = row + column * 3
        QCOMPARE(solver.solve(1 + 0 * 3, 1 + 2 * 3, &path, &cost), 0);
        QCOMPARE(cost, 2.0f);
        // Straight across: f stays 2 along the row, the first-found route wins.
        QCOMPARE(path, (std::vector<int>{1, 4, 7}));
        // With the middle blocked: the route over the top (up is tried first).
        grid.blocked.insert(4);
        QCOMPARE(solver.solve(1, 7, &path, &cost), 0);
        QCOMPARE(path, (std::vector<int>{1, 0, 3, 6, 7}));
        QCOMPARE(solver.solve(4, 4, &path, &cost), 2);
        grid.blocked = {0, 3, 6, 2, 5, 8, 4};
        QCOMPARE(solver.solve(1, 7, &path, &cost), 1);
    }

    void bucketSearchMatchesOrderedSearch()
    {
        // The same grid searched with the bucket list (whole-number costs)
        // and with the ordered list must give the same routes.
        class Ordered : public GridPath::Graph
        {
        public:
            explicit Ordered(Map* map) : m_map(map) {}
            float estimate(int a, int b) override { return m_map->estimate(a, b); }
            void neighbours(int s, std::vector<GridPath::StateCost>* out, float c) override { m_map->neighbours(s, out, c); }
            void describeState(int) override {}
        private:
            Map* m_map;
        };
        const int n = 40;
        quint32 seed = 7;
        auto next = [&seed] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7FFF; };
        for (int round = 0; round < 40; ++round) {
            QList<QRectF> blocks;
            for (int i = 0; i < 12; ++i)
                blocks << QRectF(next() % n, next() % n, 1 + next() % 8, 1 + next() % 6);
            Map map(n, blocks);
            Ordered ordered(&map);
            for (int k = 0; k < 10; ++k) {
                const int a = int(next() % (n * n));
                const int b = int(next() % (n * n));
                std::vector<int> p1;
                std::vector<int> p2;
                float c1 = 0;
                float c2 = 0;
                const int r1 = GridPath::PathSolver(&map).solve(a, b, &p1, &c1);
                const int r2 = GridPath::PathSolver(&ordered).solve(a, b, &p2, &c2);
                QCOMPARE(r1, r2);
                QCOMPARE(p1, p2);
                QCOMPARE(c1, c2);
            }
        }
    }

    void stubsWhenNoRoute_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QRectF>("block");
        // Input less than two cells right of the output on the same row: start equals goal.
        QTest::newRow("start is goal") << QPointF(97, 40) << QPointF(130, 40) << QRectF(100, 0, 16, 100);
        // A wall of blocks that needs a detour longer than the cut-off.
        QTest::newRow("beyond cut-off") << QPointF(97, 1000) << QPointF(800, 1000) << QRectF(400, 16, 64, 3900);
    }
    void stubsWhenNoRoute()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QRectF, block);
        LinkLayoutUtilAStar router(16);
        QVERIFY(!router.layout(from, to, {block}));
        QVERIFY(router.points().isEmpty());
        QGraphicsScene scene;
        scene.addItem(new Block(block.x(), block.y(), block.width(), block.height()));
        QCOMPARE(LinkLayoutUtil::routeLink(from, to, &scene), LinkLayoutUtil::defaultPath(from, to));
    }

    void geometrySettings_data()
    {
        QTest::addColumn<QVariant>("unit");
        QTest::addColumn<QVariant>("length");
        QTest::addColumn<int>("grid");
        QTest::addColumn<int>("itemWidth");
        QTest::addColumn<int>("font");
        QTest::addColumn<int>("scene");
        QTest::newRow("defaults") << QVariant() << QVariant() << 16 << 128 << 12 << 4080;
        QTest::newRow("grid 10") << QVariant(10) << QVariant() << 10 << 80 << 6 << 2550;
        // Out-of-range settings are kept within bounds: nothing becomes zero.
        QTest::newRow("grid 0") << QVariant(0) << QVariant() << 10 << 80 << 6 << 2550;
        QTest::newRow("text") << QVariant(QStringLiteral("abc")) << QVariant(-3) << 16 << 128 << 12 << 16;
        QTest::newRow("huge") << QVariant(1000) << QVariant(100000) << 64 << 512 << 60 << 64 * 256;
    }
    void geometrySettings()
    {
        QFETCH(QVariant, unit);
        QFETCH(QVariant, length);
        QFETCH(int, grid);
        QSettings s;
        if (unit.isValid())
            s.setValue(QStringLiteral("UI/Wiresheet/gridUnitValue"), unit);
        if (length.isValid())
            s.setValue(QStringLiteral("UI/Wiresheet/sceneLengthInGrid"), length);
        s.sync();
        WiresheetViewData* d = WiresheetViewData::instance();
        QSignalSpy changed(d, &WiresheetViewData::dataChanged);
        d->reload();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(d->gridUnitValue(), grid);
        QTEST(d->itemWidth(), "itemWidth");
        QTEST(d->fontSize(), "font");
        QTEST(d->sceneLength(), "scene");
        QVERIFY(d->showCanvasGrid());
    }

    void settersWriteSettings()
    {
        WiresheetViewData* d = WiresheetViewData::instance();
        QSignalSpy changed(d, &WiresheetViewData::dataChanged);
        d->setGridUnitValue(20);
        d->setShowCanvasGrid(false);
        QCOMPARE(changed.count(), 2);
        QSettings s;
        QCOMPARE(s.value(QStringLiteral("UI/Wiresheet/gridUnitValue")).toInt(), 20);
        QCOMPARE(s.value(QStringLiteral("UI/Wiresheet/showCanvasGrid")).toBool(), false);
        d->setGridUnitValue(0);
        QCOMPARE(d->gridUnitValue(), WiresheetViewData::MinGridUnit);
    }
};

QTEST_MAIN(TestLinkRouting)
#include "tst_link_routing.moc"
