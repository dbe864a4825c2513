#pragma once

#include <QObject>

// The process-wide geometry settings of every wire sheet (group
// "UI/Wiresheet"): the grid unit, the side of the square scene in grid units
// and whether the canvas grid is drawn. Values read from the settings file
// are kept within sane bounds, so no size derived from them is zero.
class WiresheetViewData : public QObject
{
    Q_OBJECT

public:
    // The grid unit's range (also the options dialog's) and default.
    static constexpr int MinGridUnit = 10;
    static constexpr int MaxGridUnit = 64;
    static constexpr int DefaultGridUnit = 16;
    // A cell position is stored in 8 bits, so a sheet has at most 256 cells a side.
    static constexpr int MaxSceneLengthInGrid = 256;

    static WiresheetViewData* instance();

    int gridUnitValue() const { return m_gridUnit; }
    int fontSize() const { return m_gridUnit - 4; }
    int itemWidth() const { return m_gridUnit * 8; }
    int sceneLengthInGrid() const { return m_sceneLengthInGrid; }
    int sceneLength() const { return m_gridUnit * m_sceneLengthInGrid; }
    bool showCanvasGrid() const { return m_showCanvasGrid; }

    void setGridUnitValue(int value);
    void setShowCanvasGrid(bool show);

    // Reads the settings again and reports the change; for the options page
    // after an import, and for tests.
    void reload();

signals:
    void dataChanged();

private:
    WiresheetViewData();
    void read();

    int m_gridUnit = DefaultGridUnit;
    int m_sceneLengthInGrid = 255;
    bool m_showCanvasGrid = true;
};
