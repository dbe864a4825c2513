#pragma once

// What the graphics editor benchmarks share: the size of the run, a host
// without a device, and the pages of labels they open.

#include "graphic_scene.h"
#include "gx_widget_data.h"
#include "i_graphics_host.h"

#include <QByteArray>
#include <QPointF>
#include <QSize>
#include <QUndoStack>

// The smoke run with the tests uses a tenth of the sizes.
inline bool smoke()
{
    return qgetenv("ZEL_BENCH_SMOKE") == "1";
}

class NoHost : public IGraphicsHost
{
public:
    ISedonaData* deviceData() override { return nullptr; }
    QString hostPath() override { return QString(); }
    QString controllerName() override { return QStringLiteral("Bench"); }
};

// A label showing "%.1f", as the bench pages hold them.
inline GxWidgetData benchLabel()
{
    GxWidgetData d;
    d.widgetClass = QStringLiteral("GrLabel");
    d.dataType = QStringLiteral("Label");
    d.dataTypeId = QStringLiteral("general.basic.Label");
    d.propertyNames = {QStringLiteral("text")};
    d.properties.insert(QStringLiteral("text"), QStringLiteral("%.1f"));
    return d;
}

// A page of n labels like `label` ("Label_1" ...), in rows of `columns`
// placed `step` apart, on a canvas of the size given; returns what
// saveToFile returns.
inline QString writeLabelPage(const QString& path, GxWidgetData label, int n, QSize canvas, int columns, QSize step)
{
    NoHost host;
    QUndoStack stack;
    GraphicScene scene(&stack, &host);
    scene.initCanvas({{"width", QString::number(canvas.width())}, {"height", QString::number(canvas.height())}});
    for (int i = 0; i < n; ++i) {
        label.name = QStringLiteral("Label_%1").arg(i + 1);
        scene.createGxObject(&label, QPointF(i % columns * step.width(), i / columns * step.height()));
    }
    return scene.saveToFile(path);
}
