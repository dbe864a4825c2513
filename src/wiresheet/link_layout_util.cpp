/*
 * Works out the drawn path of a link, leading it round blocks when the plain route would hit one.
 * routeLink is the entry: it builds the simple route, tests it against the blocks and only on a
 * hit lets LinkLayoutUtilAStar search a grid. That search runs PathSolver, an A* over a Graph, on
 * a Map whose cells under blocks are closed. Layouts leave their corner points in m_points, and
 * path() turns these into lines with rounded corners. If an end is missing or no route is found,
 * short stubs are drawn at the ends.
 */
#include "link_layout_util.h"

#include "logger.h"
#include "wiresheet_view_data.h"
#include "wiresheetscene.h"

#include <QGraphicsItem>
#include <QGraphicsScene>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <unordered_map>

namespace GridPath {

namespace {
using OpenList = std::multimap<float, int>;

// What the search knows of one state: cost is the cheapest way found from the start, f is cost
// plus the estimate to the end, and parent leads back towards the start, whose parent is -1.
// openIt is used by the ordered search and is valid only while the node is open.
struct Node
{
    int parent = -1;
    float cost = 0.0f;
    float f = 0.0f;
    bool open = false;
    bool closed = false;
    OpenList::iterator openIt;
    // Neighbours in the bucket list of the integral search.
    int prevInBucket = -1;
    int nextInBucket = -1;
};

// The nodes of one search, by state: a table reused by every search of the
// thread when the graph tells its number of states (a stamp marks the nodes
// of the current search), else a hash.
class NodeTable
{
public:
    // A graph that gives a state count must keep its states in 0 to count - 1, because find then
    // looks in the table alone. The table is shared by the thread, so a new NodeTable makes the
    // nodes of an earlier one unfindable: one search must end before the next begins.
    explicit NodeTable(int states)
    {
        if (states <= 0)
            return;
        Table& t = table();
        if (t.nodes.size() < size_t(states)) {
            t.nodes.resize(size_t(states));
            t.stamps.resize(size_t(states), 0);
        }
        // Raising the generation empties the table without touching its nodes. Stamp 0 means
        // unused, so when the counter wraps to 0 all stamps are cleared and counting starts again
        // at 1; otherwise very old stamps could match.
        if (++t.generation == 0) {
            std::fill(t.stamps.begin(), t.stamps.end(), 0u);
            t.generation = 1;
        }
        m_table = &t;
        m_states = size_t(states);
    }
    Node* find(int state)
    {
        if (m_table) {
            const size_t i = size_t(state);
            return state >= 0 && i < m_states && m_table->stamps[i] == m_table->generation ? &m_table->nodes[i] : nullptr;
        }
        auto it = m_hash.find(state);
        return it == m_hash.end() ? nullptr : &it->second;
    }
    // Neither the table nor the hash moves existing nodes when one is added, so the searches may
    // hold node pointers and references across calls.
    Node& add(int state)
    {
        if (m_table && state >= 0 && size_t(state) < m_states) {
            m_table->stamps[size_t(state)] = m_table->generation;
            return m_table->nodes[size_t(state)] = Node();
        }
        return m_hash[state] = Node();
    }

private:
    struct Table
    {
        std::vector<Node> nodes;
        std::vector<quint32> stamps;
        quint32 generation = 0;
    };
    static Table& table()
    {
        thread_local Table t;
        return t;
    }

    Table* m_table = nullptr;
    size_t m_states = 0;
    std::unordered_map<int, Node> m_hash;
};
} // namespace

PathSolver::PathSolver(Graph* graph)
    : m_graph(graph)
{
}

// On StartEndSame or NoSolution the path is left empty and the cost 0, so a caller that wants the
// single state of an equal start and end must supply it.
int PathSolver::solve(int start, int end, std::vector<int>* path, float* totalCost)
{
    return m_graph->integralCosts() ? solveIntegral(start, end, path, totalCost)
                                    : solveOrdered(start, end, path, totalCost);
}

// The same search when every cost and estimate is a whole number: the open
// list is a list of first-in-first-out buckets, one per f value, which gives
// exactly the order of the ordered list without allocating per entry.
int PathSolver::solveIntegral(int start, int end, std::vector<int>* path, float* totalCost)
{
    if (path)
        path->clear();
    if (totalCost)
        *totalCost = 0.0f;
    if (start == end)
        return StartEndSame;

    NodeTable nodes(m_graph->stateCount());
    // head and tail hold the first and last state of each bucket, indexed by f, with -1 for an
    // empty one; the nodes themselves carry the links.
    std::vector<int> head;
    std::vector<int> tail;
    // No waiting node is in a bucket below lowest. Pushing lowers it when needed and the main loop
    // raises it past empty buckets.
    int lowest = 0;
    int waiting = 0;

    // Needs whole, non-negative f values: a fraction would be cut off and the order lost.
    auto bucketOf = [](float f) { return int(f); };
    auto ensure = [&](int b) {
        if (b >= int(head.size())) {
            head.resize(size_t(b) + 1, -1);
            tail.resize(size_t(b) + 1, -1);
        }
    };
    // Finds the bucket from n.f, so it must run before f is changed; otherwise the links of the
    // wrong bucket would be altered.
    auto unlink = [&](int state, Node& n) {
        const int b = bucketOf(n.f);
        if (n.prevInBucket >= 0)
            nodes.find(n.prevInBucket)->nextInBucket = n.nextInBucket;
        else
            head[size_t(b)] = n.nextInBucket;
        if (n.nextInBucket >= 0)
            nodes.find(n.nextInBucket)->prevInBucket = n.prevInBucket;
        else
            tail[size_t(b)] = n.prevInBucket;
        n.prevInBucket = n.nextInBucket = -1;
        --waiting;
        Q_UNUSED(state);
    };
    auto pushBack = [&](int state, Node& n) {
        const int b = bucketOf(n.f);
        ensure(b);
        n.prevInBucket = tail[size_t(b)];
        n.nextInBucket = -1;
        if (tail[size_t(b)] >= 0)
            nodes.find(tail[size_t(b)])->nextInBucket = state;
        else
            head[size_t(b)] = state;
        tail[size_t(b)] = state;
        lowest = std::min(lowest, b);
        ++waiting;
    };
    auto pushFront = [&](int state, Node& n) {
        const int b = bucketOf(n.f);
        ensure(b);
        n.prevInBucket = -1;
        n.nextInBucket = head[size_t(b)];
        if (head[size_t(b)] >= 0)
            nodes.find(head[size_t(b)])->prevInBucket = state;
        else
            tail[size_t(b)] = state;
        head[size_t(b)] = state;
        lowest = std::min(lowest, b);
        ++waiting;
    };

    Node& first = nodes.add(start);
    first.f = m_graph->estimate(start, end);
    first.open = true;
    lowest = bucketOf(first.f);
    pushBack(start, first);

    std::vector<StateCost> neighbours;
    while (waiting > 0) {
        // Ends within the list because waiting is above zero, so some bucket at or above lowest
        // has a node.
        while (head[size_t(lowest)] < 0)
            ++lowest;
        const int state = head[size_t(lowest)];
        Node* node = nodes.find(state);
        unlink(state, *node);
        node->open = false;
        node->closed = true;

        if (state == end) {
            std::vector<int> reversed;
            // Walks from the end back to the start, so the states come out reversed.
            for (int s = end; s != -1; s = nodes.find(s)->parent)
                reversed.push_back(s);
            if (path)
                path->assign(reversed.rbegin(), reversed.rend());
            if (totalCost)
                *totalCost = node->cost;
            return Solved;
        }

        const float nodeCost = node->cost;
        neighbours.clear();
        m_graph->neighbours(state, &neighbours, nodeCost);
        for (const StateCost& n : neighbours) {
            const float cost = nodeCost + n.cost;
            Node* seen = nodes.find(n.state);
            if (!seen) {
                Node& fresh = nodes.add(n.state);
                fresh.parent = state;
                fresh.cost = cost;
                fresh.f = cost + m_graph->estimate(n.state, end);
                fresh.open = true;
                pushBack(n.state, fresh);
                continue;
            }
            // An equal cost does not replace the parent, so among equally short routes the one
            // found first stays.
            if (!(cost < seen->cost))
                continue;
            const int oldBucket = bucketOf(seen->f);
            // Must be read before unlink, which resets the links.
            const bool firstInBucket = seen->open && seen->prevInBucket < 0;
            if (seen->open)
                unlink(n.state, *seen);
            seen->parent = state;
            seen->cost = cost;
            seen->f = cost + m_graph->estimate(n.state, end);
            if (!seen->open)
                continue; // a taken node is never put back
            // The node before it in the ordered list: in its own bucket, or
            // the last of the highest waiting bucket below.
            const int newBucket = bucketOf(seen->f);
            // The cost fell and the estimate is the same, so the new f is below the old. A node
            // with another before it in its old bucket therefore has to move. The first of its
            // bucket keeps its place only if no bucket between new and old is occupied: going from
            // 9 to 7 with a node waiting in 8 puts it at the front of 7, with 8 empty at the back
            // of 7.
            bool keepPlace = firstInBucket;
            if (keepPlace) {
                for (int b = oldBucket - 1; b > newBucket && b >= 0; --b) {
                    if (b < int(head.size()) && head[size_t(b)] >= 0) {
                        keepPlace = false;
                        break;
                    }
                }
            }
            if (keepPlace)
                pushBack(n.state, *seen);
            else
                pushFront(n.state, *seen);
        }
    }
    return NoSolution;
}

// The general form for fractional costs. Its order among equal f values is what solveIntegral
// copies, so a change to the order here has to be made there too.
int PathSolver::solveOrdered(int start, int end, std::vector<int>* path, float* totalCost)
{
    if (path)
        path->clear();
    if (totalCost)
        *totalCost = 0.0f;
    if (start == end)
        return StartEndSame;

    NodeTable nodes(m_graph->stateCount());
    // Ordered by f; a new entry goes after every entry of equal f.
    OpenList open;

    Node& first = nodes.add(start);
    first.f = m_graph->estimate(start, end);
    first.open = true;
    // emplace puts an entry after those with an equal key, which gives first in, first out among
    // equal f values.
    first.openIt = open.emplace(first.f, start);

    std::vector<StateCost> neighbours;
    while (!open.empty()) {
        const int state = open.begin()->second;
        open.erase(open.begin());
        Node* node = nodes.find(state);
        node->open = false;
        node->closed = true;

        if (state == end) {
            std::vector<int> reversed;
            for (int s = end; s != -1; s = nodes.find(s)->parent)
                reversed.push_back(s);
            if (path)
                path->assign(reversed.rbegin(), reversed.rend());
            if (totalCost)
                *totalCost = node->cost;
            return Solved;
        }

        const float nodeCost = node->cost;
        neighbours.clear();
        m_graph->neighbours(state, &neighbours, nodeCost);
        for (const StateCost& n : neighbours) {
            const float cost = nodeCost + n.cost;
            Node* seen = nodes.find(n.state);
            if (!seen) {
                Node& fresh = nodes.add(n.state);
                fresh.parent = state;
                fresh.cost = cost;
                fresh.f = cost + m_graph->estimate(n.state, end);
                fresh.open = true;
                fresh.openIt = open.emplace(fresh.f, n.state);
                continue;
            }
            if (!(cost < seen->cost))
                continue;
            seen->parent = state;
            seen->cost = cost;
            seen->f = cost + m_graph->estimate(n.state, end);
            if (!seen->open)
                continue; // a taken node is never put back
            // A waiting node keeps its place unless its f dropped below that
            // of the node before it; then it moves behind every node of a
            // smaller f (before those of an equal f).
            auto next = std::next(seen->openIt);
            // Both next and this test need the old entry, so they come before the erase. The hint
            // then decides where the entry lands among equal keys: just before next, or at
            // lower_bound, in front of all nodes of the same f.
            const bool keepPlace = seen->openIt == open.begin() || std::prev(seen->openIt)->first <= seen->f;
            open.erase(seen->openIt);
            seen->openIt = keepPlace ? open.emplace_hint(next, seen->f, n.state)
                                     : open.emplace_hint(open.lower_bound(seen->f), seen->f, n.state);
        }
    }
    return NoSolution;
}

} // namespace GridPath

// ---------------------------------------------------------------------------

LinkLayoutUtil::LinkLayoutUtil(int spacing, QObject* parent)
    : QObject(parent)
    , m_spacing(spacing)
{
}

// With room to the right the link has one vertical leg halfway: (100,100) to (200,180) with
// spacing 10 turns at x 150. Otherwise it loops back between the ends: (200,100) to (100,180) goes
// out to x 205, crosses at y 140 and comes in from x 95.
void LinkLayoutUtil::simpleLayout(QPointF from, QPointF to)
{
    const qreal s = m_spacing;
    m_points.clear();
    if (to.x() > from.x() + s) {
        const qreal m = (from.x() + to.x()) / 2;
        m_points << from << QPointF(m, from.y()) << QPointF(m, to.y()) << to;
    } else {
        const qreal n = (from.y() + to.y()) / 2;
        m_points << from << QPointF(from.x() + s / 2, from.y()) << QPointF(from.x() + s / 2, n)
                 << QPointF(to.x() - s / 2, n) << QPointF(to.x() - s / 2, to.y()) << to;
    }
}

// The base version ignores obstacles and cannot fail.
bool LinkLayoutUtil::layout(QPointF from, QPointF to, QList<QRectF>)
{
    simpleLayout(from, to);
    return true;
}

// Where a horizontal leg meets a vertical one, the x distance is the length of the horizontal leg.
// Half of it leaves room for a curve at each end: a leg of 10 gives radius 5, one of 40 is held at
// 8.
qreal LinkLayoutUtil::cornerRadius(QPointF prev, QPointF next)
{
    return std::min<qreal>(std::abs(next.x() - prev.x()) / 2, 8.0);
}

QPainterPath LinkLayoutUtil::path() const
{
    QPainterPath result;
    if (m_points.isEmpty())
        return result;
    QList<QPointF> pts;
    for (const QPointF& p : m_points) {
        // Repeated points are dropped because a leg of no length has no direction, and turn would
        // take it for a vertical one.
        if (!pts.isEmpty() && std::abs(pts.last().x() - p.x()) <= 1e-12 && std::abs(pts.last().y() - p.y()) <= 1e-12)
            continue;
        pts << p;
    }
    result.moveTo(pts.first());
    for (int i = 1; i + 1 < pts.size(); ++i)
        turn(result, pts.at(i - 1), pts.at(i), pts.at(i + 1));
    if (pts.size() > 1)
        result.lineTo(pts.last());
    return result;
}

// Draws up to the corner and round it, ending where the next leg begins; the rest of that leg is
// drawn by the next call or by path(). Angles follow Qt: 0 is at the right, positive goes
// counterclockwise. From (50,0) down to (50,40) and on to (90,40), r is 8: a line to (50,32), then
// an arc from 180 by +90 that ends at (58,40).
void LinkLayoutUtil::turn(QPainterPath& path, QPointF prev, QPointF cur, QPointF next) const
{
    const qreal r = cornerRadius(prev, next);
    const qreal d = 2 * r;
    // Compared exactly, so the layouts must give both ends of a leg the very same coordinate.
    if (prev.x() == cur.x()) {
        if (next.x() == cur.x()) {
            path.lineTo(cur);
            return;
        }
        const bool left = next.x() < cur.x();
        const qreal ax = left ? cur.x() - d : cur.x();
        if (cur.y() > prev.y()) {
            path.lineTo(cur.x(), cur.y() - r);
            path.arcTo(QRectF(ax, cur.y() - d, d, d), left ? 0 : 180, left ? -90 : 90);
        } else {
            path.lineTo(cur.x(), cur.y() + r);
            path.arcTo(QRectF(ax, cur.y(), d, d), left ? 0 : 180, left ? 90 : -90);
        }
        return;
    }
    // A slanting leg gets no curve and adds nothing here, so the next line drawn starts from the
    // earlier point.
    if (prev.y() != cur.y()) {
        LOG_DEBUG() << "error link layout points";
        return;
    }
    if (next.y() == cur.y()) {
        path.lineTo(cur);
        return;
    }
    const bool up = next.y() < cur.y();
    const qreal ay = up ? cur.y() - d : cur.y();
    if (cur.x() > prev.x()) {
        path.lineTo(cur.x() - r, cur.y());
        path.arcTo(QRectF(cur.x() - d, ay, d, d), up ? 270 : 90, up ? 90 : -90);
    } else {
        path.lineTo(cur.x() + r, cur.y());
        path.arcTo(QRectF(cur.x(), ay, d, d), up ? 270 : 90, up ? -90 : 90);
    }
}

// Each end that is not (0, 0) gets a line of 10 outwards, right from an output and left from an
// input, with a small circle at its tip. With both ends missing the path is empty.
QPainterPath LinkLayoutUtil::defaultPath(QPointF from, QPointF to)
{
    QPainterPath path;
    if (from != QPointF(0, 0)) {
        const QPointF end(from.x() + 10, from.y());
        path.moveTo(from);
        path.lineTo(end);
        path.addEllipse(end, 3, 3);
    }
    if (to != QPointF(0, 0)) {
        const QPointF end(to.x() - 10, to.y());
        path.moveTo(to);
        path.lineTo(end);
        path.addEllipse(end, 3, 3);
    }
    return path;
}

QPainterPath LinkLayoutUtil::routeLink(QPointF from, QPointF to, QGraphicsScene* scene)
{
    WiresheetViewData* settings = WiresheetViewData::instance();
    const int g = settings->gridUnitValue();
    const qreal sceneLength = settings->sceneLength();
    // An end outside the sheet has no anchor: (0, 0).
    if (from == QPointF(0, 0) || to == QPointF(0, 0) || from.x() == sceneLength)
        return defaultPath(from, to);

    LinkLayoutUtilAStar router(g);
    router.simpleLayout(from, to);
    const QPainterPath candidate = router.path();
    if (!scene)
        return candidate;

    // Only blocks are obstacles: a block is in the way when its bounds meet
    // the path's (widened a little: a straight path has no height, and an
    // empty rectangle meets nothing) and its shape meets the path. The
    // sheet keeps its blocks at hand; any other scene is searched.
    QList<QGraphicsItem*> found;
    const QList<QGraphicsItem*>* blocks = nullptr;
    if (auto* sheet = qobject_cast<WireSheet::WireSheetScene*>(scene)) {
        blocks = &sheet->blockItems();
    } else {
        const QList<QGraphicsItem*> all = scene->items();
        for (QGraphicsItem* item : all) {
            // Links have type UserType + 3, so they are not taken as obstacles.
            if (item->type() == QGraphicsItem::UserType + 1)
                found << item;
        }
        blocks = &found;
    }
    const QRectF reach = candidate.boundingRect().adjusted(-1, -1, 1, 1);
    QList<QRectF> obstacles;
    obstacles.reserve(blocks->size());
    bool inTheWay = false;
    for (QGraphicsItem* item : *blocks) {
        const QRectF bounds = item->mapRectToScene(item->boundingRect());
        // Every block is collected, not just the one that was hit, because the new route must
        // avoid them all.
        obstacles << bounds;
        // The cheap rectangle test comes first and spares most blocks the shape test, and after
        // one hit neither is needed. The path is mapped because collidesWithPath expects item
        // coordinates.
        if (!inTheWay && bounds.intersects(reach)
            && item->collidesWithPath(item->mapFromScene(candidate), Qt::IntersectsItemShape))
            inTheWay = true;
    }
    if (!inTheWay)
        return candidate;
    if (router.layout(from, to, obstacles))
        return router.path();
    return defaultPath(from, to);
}

// ---------------------------------------------------------------------------

LinkLayoutUtilAStar::LinkLayoutUtilAStar(int spacing, QObject* parent)
    : LinkLayoutUtil(spacing, parent)
{
}

bool LinkLayoutUtilAStar::layout(QPointF from, QPointF to, QList<QRectF> obstacles)
{
    // Keeps the points already in m_points, so simpleLayout has to run before this.
    if (obstacles.isEmpty())
        return true;
    m_points.clear();

    WiresheetViewData* settings = WiresheetViewData::instance();
    const qreal g = settings->gridUnitValue();
    const int n = settings->sceneLengthInGrid();
    QList<QRectF> cells;
    cells.reserve(obstacles.size());
    for (const QRectF& r : obstacles) {
        const qreal x = r.x() / g;
        const qreal y = r.y() / g;
        // Widens the block by one cell to the left and above, and ends it at its last covered
        // cell. With a grid of 10, a block at (100,50) sized 80 by 60 gives columns 9 to 17 and
        // rows 4 to 10, so column 18 right of it stays free. A block within one cell of the
        // sheet's left or top edge gets no margin on that side.
        const qreal left = x > 1 ? x - 1 : x;
        const qreal top = y > 1 ? y - 1 : y;
        const qreal right = (r.x() + r.width()) / g - 1;
        const qreal bottom = (r.y() + r.height()) / g - 1;
        cells << QRectF(left, top, right - left, bottom - top);
    }

    auto cellOf = [g, n](QPointF p, int* state) {
        const int column = int(p.x() / g);
        const int row = int(p.y() / g);
        // Negative points are tested by themselves because int() cuts -0.5 to 0, which would pass
        // as the first cell.
        if (p.x() < 0 || p.y() < 0 || column >= n || row >= n)
            return false;
        *state = row + column * n;
        return true;
    };
    // Two cells left of the input, since the cell directly before a block is closed as its margin:
    // for an input at x 100 and a grid of 10, column 9 is closed and the goal is in column 8. Near
    // the left edge it is held at 0.
    const qreal gx = to.x() - 2 * g > 0 ? to.x() - 2 * g : 0;
    int start = 0;
    int goal = 0;
    if (!cellOf(from, &start) || !cellOf(QPointF(gx, to.y()), &goal))
        return false;

    Map map(n, cells);
    GridPath::PathSolver solver(&map);
    std::vector<int> states;
    float cost = 0.0f;
    // Uses the centre of each cell: with n 100 and a grid of 10, state 803 is column 8, row 3, and
    // gives (85, 35).
    const auto addCells = [this, n, g](const std::vector<int>& path) {
        for (int state : path) {
            const int column = state / n;
            const int row = state % n;
            m_points << QPointF((column + 0.5) * g, (row + 0.5) * g);
        }
    };
    if (start == goal || !map.isBlocked(goal / n, goal % n)) {
        if (solver.solve(start, goal, &states, &cost) != GridPath::PathSolver::Solved)
            return false;
        m_points << from;
        addCells(states);
        m_points << to;
        return true;
    }

    // A blocked goal is never offered as a neighbour: no search can reach
    // it. So is the cell before an input on the sheet's left edge, which
    // the input's own block covers: the route then comes to the free cell
    // of the first column above or below that block (the nearer way; above
    // among equals) and reaches the input along the outside of the edge.
    if (to.x() >= g || goal / n != 0)
        return false;
    std::vector<int> best;
    float bestCost = 0.0f;
    bool found = false;
    for (int step : {-1, 1}) {
        int row = goal % n;
        // Starts on the blocked goal row and walks up or down to the first free row; running off
        // the sheet rules that direction out.
        while (row >= 0 && row < n && map.isBlocked(0, row))
            row += step;
        if (row < 0 || row >= n)
            continue;
        // In column 0 the state number equals the row, so row is passed as the end.
        const int result = solver.solve(start, row, &states, &cost);
        if (result == GridPath::PathSolver::StartEndSame) {
            // The search gives no path when the start is already the free cell, so the single
            // state is filled in at no cost.
            states = {start};
            cost = 0.0f;
        } else if (result != GridPath::PathSolver::Solved) {
            continue;
        }
        // The comparison leaves out the stretch along the edge; only the way from the start to the
        // free cell counts.
        if (!found || cost < bestCost) {
            best = states;
            bestCost = cost;
            found = true;
        }
    }
    if (!found)
        return false;
    m_points << from;
    addCells(best);
    // For an input at x 0 and spacing 10 this is x -5, outside the sheet; LinkItem::updateLink
    // enlarges the scene to hold it.
    const qreal edge = to.x() - m_spacing / 2.0;
    m_points << QPointF(edge, m_points.last().y()) << QPointF(edge, to.y()) << to;
    return true;
}

// ---------------------------------------------------------------------------

Map::Map(int n, const QList<QRectF>& blockedCells)
    : m_width(n)
    , m_height(n)
    , m_blockedCells(blockedCells)
    , m_blocked(size_t(n) * size_t(n), false)
{
    // A rectangle contains the cell points on its edges too; one of zero
    // width or height contains none.
    for (const QRectF& r : m_blockedCells) {
        if (r.width() <= 0 || r.height() <= 0)
            continue;
        // Rounds inwards to whole cells and clamps to the sheet: 9.5 to 17.2 closes columns 10 to
        // 17.
        const int c0 = std::max(0, int(std::ceil(r.left())));
        const int c1 = std::min(n - 1, int(std::floor(r.right())));
        const int r0 = std::max(0, int(std::ceil(r.top())));
        const int r1 = std::min(n - 1, int(std::floor(r.bottom())));
        for (int c = c0; c <= c1; ++c) {
            for (int row = r0; row <= r1; ++row)
                m_blocked[size_t(row) + size_t(c) * size_t(n)] = true;
        }
    }
}

// Counts steps without obstacles. As each step costs 1, this is not more than the real cost, which
// A* needs to find a shortest route. With n 100, states 803 (column 8, row 3) and 1205 (column 12,
// row 5) are 4 + 2 = 6 apart.
float Map::estimate(int a, int b)
{
    const int ra = a % m_width;
    const int ca = a / m_width;
    const int rb = b % m_width;
    const int cb = b / m_width;
    return float(std::abs(ra - rb) + std::abs(ca - cb));
}

bool Map::isBlocked(int column, int row) const
{
    // Cells outside the sheet count as blocked. Rows are checked against m_width and columns
    // against m_height; both are n.
    if (column < 0 || row < 0 || column >= m_height || row >= m_width)
        return true;
    return m_blocked[size_t(row) + size_t(column) * size_t(m_width)];
}

void Map::neighbours(int state, std::vector<GridPath::StateCost>* out, float costSoFar)
{
    // Limits the search: a cell reached at cost 100 is still expanded, one at 101 is not. A route
    // can thus have at most 101 steps, and a longer one ends as NoSolution.
    if (costSoFar > 100.0f)
        return;
    const int c = state / m_width;
    const int r = state % m_width;
    // Above, right, below, left. The order matters, because nodes of equal f are taken in the
    // order they were added, so it helps decide which of several equally short routes is drawn.
    const int candidates[4][2] = {{c, r - 1}, {c + 1, r}, {c, r + 1}, {c - 1, r}};
    for (const auto& cand : candidates) {
        const int cc = cand[0];
        const int rr = cand[1];
        if (rr < 0 || rr > m_width - 1 || cc < 0 || cc > m_height - 1)
            continue;
        if (isBlocked(cc, rr))
            continue;
        out->push_back({rr + cc * m_width, 1.0f});
    }
}

// True because steps cost 1 and estimates are whole. If neighbours gave fractional costs this
// would have to be false, since the bucket search cuts f to an integer.
bool Map::integralCosts()
{
    return true;
}

// States run from 0 to this number less one without gaps, which lets NodeTable use its array
// instead of the hash.
int Map::stateCount()
{
    return m_width * m_height;
}

// Prints the row first, then the column.
void Map::describeState(int state)
{
    std::printf("(%d, %d)", state % m_width, state / m_width);
}
