#pragma once

// What a graphics page needs of the device window it belongs to. The device
// workspace implements it; tests give a small fake.

#include <QList>
#include <QString>

class ISedonaData;
class QAction;
class QMenu;

class IGraphicsHost
{
public:
    virtual ~IGraphicsHost() = default;

    // The device data; null while the connection is closed.
    virtual ISedonaData* deviceData() = 0;
    // The host path of the device's project entry ("<project>/<entry>"),
    // under which per-device settings are kept.
    virtual QString hostPath() = 0;
    // The device's description, which replaces "$CONTROLLER_NAME$".
    virtual QString controllerName() = 0;
    // The device's graphics folder; page paths in links and previews are
    // relative to it.
    virtual QString graphicsFolder() { return QString(); }

    // Pieces of the canvas context menu; empty without a main window. An
    // empty entry of graphicsActions() stands for a separator.
    virtual void addObjectMenu(QMenu* menu, int compId) { (void)menu; (void)compId; }
    virtual QList<QAction*> clipboardActions(bool withCut) { (void)withCut; return {}; }
    virtual QList<QAction*> undoRedoActions() { return {}; }
    virtual QList<QAction*> graphicsActions() { return {}; }
};
