#pragma once

// What a graphics page needs of the device window it belongs to. The device
// workspace implements it; tests give a small fake.

#include <QList>
#include <QString>

class ICompPathGenerator;
class IComponent;
class ISedonaData;
class QAction;
class QMenu;
class QWidget;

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

    // The parent of the dialogs a drop opens (the device's central tab
    // widget); null without a main window.
    virtual QWidget* dialogParent() { return nullptr; }
    // Runs the device's component path dialog: initialPath is shown first,
    // fallbackPath when it does not resolve; the generator's paths must
    // exist for the chosen component. Answers whether the dialog was
    // accepted, with the chosen component (null when none is selected).
    // Without such a dialog nothing can be chosen: not accepted.
    virtual bool chooseComponentPath(const QString& title, const QString& initialPath, const QString& fallbackPath,
                                     ICompPathGenerator* generator, IComponent** chosen)
    {
        (void)title;
        (void)initialPath;
        (void)fallbackPath;
        (void)generator;
        if (chosen)
            *chosen = nullptr;
        return false;
    }
};
