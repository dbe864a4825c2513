#pragma once

// Display settings of the graphics editor, shared by every view, scene and
// object item of the process ("UI/Graphic" in the settings store).

#include <QObject>

class GraphicViewData : public QObject
{
    Q_OBJECT

public:
    static GraphicViewData* instance();

    int gridUnitValue() const { return m_gridUnit; }
    int dragHandleSize() const { return m_dragHandleSize; }
    bool showCanvasGrid() const { return m_showCanvasGrid; }
    bool showWidgetGrid() const { return m_showWidgetGrid; }
    int sceneLength() const { return m_gridUnit * kSceneLengthInUnits; }

    // The grid unit's range (also the options dialog's).
    static constexpr int MinGridUnit = 10;
    static constexpr int MaxGridUnit = 100;
    static int defaultGridUnitValue() { return 14; }
    // A grid unit outside the range becomes the default: the grid spacing
    // and snapping divide by it.
    static int sanitizedGridUnit(int value);

    void setGridUnitValue(int value);
    void setShowCanvasGrid(bool show);
    void setShowWidgetGrid(bool show);

    // Reads the settings again (tests give every case a fresh store).
    void reload();

signals:
    void dataChanged();

private:
    GraphicViewData();

    static constexpr int kSceneLengthInUnits = 80;
    int m_gridUnit = 14;
    int m_dragHandleSize = 6;
    bool m_showCanvasGrid = true;
    bool m_showWidgetGrid = true;
};
