/*
 * Loads the wire sheet geometry from the settings when the shared object is first asked for, then
 * serves it from memory. The setters update the member and the settings before they emit
 * dataChanged, so a slot reading either one gets the new value.
 */
#include "wiresheet_view_data.h"

#include <QSettings>

#include <algorithm>

namespace {
const char* const Group = "UI/Wiresheet";

// Text that is no integer gives the default, a number out of range the nearest bound: for the grid
// unit "abc" gives 16, 200 gives 64 and 3 gives 10.
int boundedInt(const QVariant& value, int defaultValue, int lo, int hi)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok ? std::clamp(n, lo, hi) : defaultValue;
}
} // namespace

WiresheetViewData* WiresheetViewData::instance()
{
    static WiresheetViewData data;
    return &data;
}

WiresheetViewData::WiresheetViewData()
{
    read();
}

void WiresheetViewData::read()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(Group));
    m_gridUnit = boundedInt(settings.value(QStringLiteral("gridUnitValue"), DefaultGridUnit), DefaultGridUnit,
                            MinGridUnit, MaxGridUnit);
    m_sceneLengthInGrid =
        boundedInt(settings.value(QStringLiteral("sceneLengthInGrid"), 255), 255, 1, MaxSceneLengthInGrid);
    m_showCanvasGrid = settings.value(QStringLiteral("showCanvasGrid"), true).toBool();
}

void WiresheetViewData::reload()
{
    read();
    emit dataChanged();
}

void WiresheetViewData::setGridUnitValue(int value)
{
    m_gridUnit = std::clamp(value, MinGridUnit, MaxGridUnit);
    QSettings settings;
    settings.beginGroup(QLatin1String(Group));
    settings.setValue(QStringLiteral("gridUnitValue"), m_gridUnit);
    emit dataChanged();
}

void WiresheetViewData::setShowCanvasGrid(bool show)
{
    m_showCanvasGrid = show;
    QSettings settings;
    settings.beginGroup(QLatin1String(Group));
    settings.setValue(QStringLiteral("showCanvasGrid"), show);
    emit dataChanged();
}
