/*
 * Gives a test a working scene without the application around it. SceneFixture first makes a fresh
 * application folder if asked to, reloads the shared view data, writes the project entry and only
 * then creates the scene on its own host and undo stack. The host answers with whatever device
 * data and path chooser the test puts into its public fields. The canonical text functions stand
 * apart from this and turn XML into a form that can be compared as a string.
 */
#pragma once

// Test helpers of the graphics editor: a device host double with a project
// entry in the test's settings store, and a scene on its own undo stack.

#include "graphics_test_support.h"

#include "graphic_scene.h"
#include "graphic_view_data.h"
#include "gx_doc.h"
#include "settings.h"
#include "gx_object.h"
#include "i_graphics_host.h"
#include "widgets/gx_widget.h"

#include <QDomDocument>
#include <functional>
#include <QSettings>
#include <QUndoStack>

namespace GxEditorTest {

class FakeHost : public IGraphicsHost
{
public:
    using PathChooser = std::function<bool(const QString& title, const QString& initialPath,
                                           const QString& fallbackPath, ICompPathGenerator* generator,
                                           IComponent** chosen)>;

    ISedonaData* deviceData() override { return data; }
    bool chooseComponentPath(const QString& title, const QString& initialPath, const QString& fallbackPath,
                             ICompPathGenerator* generator, IComponent** chosen) override
    {
        // Without a chooser the base class answers, so only tests that expect the prompt have to
        // set one.
        return chooser ? chooser(title, initialPath, fallbackPath, generator, chosen)
                       : IGraphicsHost::chooseComponentPath(title, initialPath, fallbackPath, generator, chosen);
    }
    // Fills in the chosen component and returns whether the choice was accepted.
    PathChooser chooser;
    // Project name and host description joined by a slash; both parts must match what
    // writeProjectEntry() stores.
    QString hostPath() override { return QStringLiteral("Plant/Boiler 2"); }
    QString controllerName() override { return QStringLiteral("Boiler 2"); }

    // Writes the project entry that hostPath() names.
    static void writeProjectEntry()
    {
        // A default QSettings finds its store by the application's organization name, so a test
        // sets that name first.
        QSettings s;
        s.setValue(QStringLiteral("Projects/p1/name"), QStringLiteral("Plant"));
        // The layout of a QSettings array: a size key and entries counted from 1.
        s.setValue(QStringLiteral("Projects/p1/hosts/size"), 1);
        s.setValue(QStringLiteral("Projects/p1/hosts/1/desc"), QStringLiteral("Boiler 2"));
        s.sync();
    }

    // Not owned; null until a test points it at its device.
    ISedonaData* data = nullptr;
};

struct SceneFixture
{
    // ownAppDir false: the test keeps one application folder for all cases.
    explicit SceneFixture(bool ownAppDir = true)
        : appDir(ownAppDir ? std::make_unique<TestAppDir>() : nullptr)
    {
        // The folder was made in the initializer list, so the shared view data is read again with
        // that folder in place.
        GraphicViewData::instance()->reload();
        FakeHost::writeProjectEntry();
        scene = new GraphicScene(&stack, &host);
        scene->setSceneRect(0, 0, 1120, 1120);
    }
    // The scene goes here, before the members are destroyed, because it was given pointers to
    // stack and host.
    ~SceneFixture() { delete scene; }

    // Adds a GrLabel at the rectangle's corner and returns the object found under the name the
    // scene gave back, which need not be the name asked for.
    GxObject* add(const QString& name, const QRect& rect, const QString& dataType = QStringLiteral("Label"))
    {
        GxWidgetData d = GxTest::definition(QStringLiteral("GrLabel"), name, dataType);
        GxTest::addProperty(d, QStringLiteral("rect"), GxDoc::rectToString(rect));
        const QString n = scene->createGxObject(&d, rect.topLeft());
        return scene->getGxObject(n);
    }

    std::unique_ptr<TestAppDir> appDir;
    // Only for fixtures made with ownAppDir true; otherwise appDir is null.
    TestAppDir& app() { return *appDir; }
    FakeHost host;
    QUndoStack stack;
    GraphicScene* scene = nullptr;
};

// The element tree as text with attributes sorted by name: attribute order
// carries no meaning in page files.
inline void canonical(const QDomElement& e, QString& out, int depth)
{
    // One blank per level of depth. An element b below the root with y="2" x="1" becomes the line
    // ' b x="1" y="2"'.
    out += QString(depth, QLatin1Char(' ')) + e.tagName();
    QStringList attributes;
    const QDomNamedNodeMap map = e.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes << map.item(i).nodeName() + QStringLiteral("=\"") + map.item(i).nodeValue() + QLatin1Char('"');
    attributes.sort();
    if (!attributes.isEmpty())
        out += QLatin1Char(' ') + attributes.join(QLatin1Char(' '));
    out += QLatin1Char('\n');
    for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
        // Comments and text of blanks only are left out, so indentation in the file does not
        // count; other text gets a line of its own, marked with #.
        if (n.isElement())
            canonical(n.toElement(), out, depth + 1);
        else if (n.isText() && !n.nodeValue().trimmed().isEmpty())
            out += QString(depth + 1, QLatin1Char(' ')) + QStringLiteral("#") + n.nodeValue() + QLatin1Char('\n');
    }
}

inline QString canonicalText(const QByteArray& xml)
{
    QDomDocument doc;
    if (!doc.setContent(xml))
        return QStringLiteral("<unparsable>");
    QString out;
    canonical(doc.documentElement(), out, 0);
    return out;
}

} // namespace GxEditorTest
