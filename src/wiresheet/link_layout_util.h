#pragma once

#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <vector>

class QGraphicsScene;

// A grid path search of our own: A* over cells whose states are cell
// indexes. Ties are broken exactly as the link router's routes rely on: the
// open list is ordered by f with first-in-first-out among equal f, nodes are
// updated only on a strictly smaller cost, taken nodes are never reopened and
// the goal test is made when a node is taken.
namespace GridPath {

struct StateCost
{
    int state;
    float cost;
};

class Graph
{
public:
    virtual ~Graph() = default;
    virtual float estimate(int a, int b) = 0;
    virtual void neighbours(int state, std::vector<StateCost>* out, float costSoFar) = 0;
    virtual void describeState(int state) = 0;
    // The number of states when they are 0..n-1 (lets the solver keep its
    // nodes in a table); 0 when unknown.
    virtual int stateCount() { return 0; }
    // True when every step cost and every estimate is a whole number.
    virtual bool integralCosts() { return false; }
};

class PathSolver
{
public:
    enum Result { Solved = 0, NoSolution = 1, StartEndSame = 2 };

    explicit PathSolver(Graph* graph);
    // path receives the states from start to end, both included.
    int solve(int start, int end, std::vector<int>* path, float* totalCost);

private:
    int solveOrdered(int start, int end, std::vector<int>* path, float* totalCost);
    int solveIntegral(int start, int end, std::vector<int>* path, float* totalCost);

    Graph* m_graph;
};

} // namespace GridPath

// Turns the two anchor points of a link into the path the link draws: a
// short orthogonal route, drawn with rounded corners.
class LinkLayoutUtil : public QObject
{
    Q_OBJECT

public:
    explicit LinkLayoutUtil(int spacing, QObject* parent = nullptr);

    virtual bool canAvoidBlocks() const { return false; }
    virtual void simpleLayout(QPointF from, QPointF to);
    // The route around the obstacles; this base router only lays out the
    // simple route.
    virtual bool layout(QPointF from, QPointF to, QList<QRectF> obstacles);

    QPainterPath path() const;
    const QList<QPointF>& points() const { return m_points; }
    int spacing() const { return m_spacing; }

    // The rounded corner radius at cur: half the horizontal extent around it, at most 8.
    static qreal cornerRadius(QPointF prev, QPointF next);
    // A stub of 10 units ending in a circle of diameter 6 at each end that is
    // not (0, 0); the two stubs are not joined.
    static QPainterPath defaultPath(QPointF from, QPointF to);

    // The path a link item of the scene draws between the two anchors: the
    // simple route when it crosses no block, else the grid route around all
    // blocks, else the stubs.
    static QPainterPath routeLink(QPointF from, QPointF to, QGraphicsScene* scene);

protected:
    void turn(QPainterPath& path, QPointF prev, QPointF cur, QPointF next) const;

    int m_spacing;
    QList<QPointF> m_points;
};

class LinkLayoutUtilAStar : public LinkLayoutUtil
{
    Q_OBJECT

public:
    explicit LinkLayoutUtilAStar(int spacing, QObject* parent = nullptr);
    bool canAvoidBlocks() const override { return true; }
    bool layout(QPointF from, QPointF to, QList<QRectF> obstacles) override;
};

// The grid of wire-sheet cells the router searches. A state is the cell
// index row + column * N.
class Map : public GridPath::Graph
{
public:
    Map(int n, const QList<QRectF>& blockedCells);

    float estimate(int a, int b) override;
    void neighbours(int state, std::vector<GridPath::StateCost>* out, float costSoFar) override;
    void describeState(int state) override;
    int stateCount() override;
    bool integralCosts() override;

    bool isBlocked(int column, int row) const;
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    int m_width;
    int m_height;
    QList<QRectF> m_blockedCells;
    // The blocked test of every cell, made once from the rectangles.
    std::vector<bool> m_blocked;
};
