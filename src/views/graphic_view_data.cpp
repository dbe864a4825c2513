/*
 * Keeps the graphics editor's display settings in memory, so reading one doesn't touch the store.
 * Each setter updates the member, writes it through and then emits dataChanged, so listeners
 * already see the new value; reload() emits nothing.
 */
#include "graphic_view_data.h"

#include <QSettings>

namespace {
const QString kGroup = QStringLiteral("UI/Graphic");
}

GraphicViewData* GraphicViewData::instance()
{
    // Built on the first call, which reads QSettings: the application's organization and name must
    // be set before.
    static GraphicViewData data;
    return &data;
}

GraphicViewData::GraphicViewData()
{
    reload();
}

int GraphicViewData::sanitizedGridUnit(int value)
{
    return (value < MinGridUnit || value > MaxGridUnit) ? defaultGridUnitValue() : value;
}

void GraphicViewData::reload()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    m_gridUnit = sanitizedGridUnit(settings.value(QStringLiteral("gridUnitValue"), defaultGridUnitValue()).toInt());
    m_dragHandleSize = settings.value(QStringLiteral("dragHandleSize"), 6).toInt();
    // Text that is no number reads as 0, so it also ends as 6.
    if (m_dragHandleSize < 1 || m_dragHandleSize > 50)
        m_dragHandleSize = 6;
    m_showCanvasGrid = settings.value(QStringLiteral("showCanvasGrid"), true).toBool();
    m_showWidgetGrid = settings.value(QStringLiteral("showWidgetGrid"), true).toBool();
    settings.endGroup();
}

void GraphicViewData::setGridUnitValue(int value)
{
    m_gridUnit = sanitizedGridUnit(value);
    // Stores the sanitized value: 101 is saved as 14, not 100.
    QSettings().setValue(kGroup + QStringLiteral("/gridUnitValue"), m_gridUnit);
    emit dataChanged();
}

void GraphicViewData::setShowCanvasGrid(bool show)
{
    m_showCanvasGrid = show;
    QSettings().setValue(kGroup + QStringLiteral("/showCanvasGrid"), show);
    emit dataChanged();
}

void GraphicViewData::setShowWidgetGrid(bool show)
{
    m_showWidgetGrid = show;
    QSettings().setValue(kGroup + QStringLiteral("/showWidgetGrid"), show);
    emit dataChanged();
}
