/*
 * Lets page and widget code run without a real scene or a connected device. Device writes
 * manifests and kit files to a temporary folder, builds a schema from them and then creates a
 * small component tree. FakeScene takes widget definitions, such as those made by definition and
 * addProperty, and keeps them in plain fields that a test can read afterwards. The kit's name,
 * checksum and type numbers appear both in the manifest and in Device, and have to be changed
 * together.
 */
#pragma once

// Test helpers of the graphics model: a scene double that records what a
// page document puts into it, a device with a small kit of its own, and
// builders of widget definitions.

#include "found_test_support.h"
#include "model2_support.h"

#include "component.h"
#include "gx_widget_data.h"
#include "i_graphic_scene.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

namespace GxTest {

// Records objects as the graphics scene would make them: names unique
// within the scene ("<dataType>_<n>" when the asked name is taken).
class FakeScene : public IGraphicScene
{
public:
    // The definition is copied, so the caller's may go away. Its own name stays as asked for,
    // while the outer name is the one the scene assigned.
    struct Object
    {
        QString name;
        QString groupName;
        QPointF pos;
        GxWidgetData data;
    };

    void initCanvas(const QMap<QString, QString>& attributes) override
    {
        // Every call is counted, but the attributes of the first one are kept, so a test can
        // notice a second initialisation.
        ++canvasInits;
        if (!canvas)
            canvas = std::make_unique<QMap<QString, QString>>(attributes);
    }
    QString createGxObject(const GxWidgetData* definition, const QPointF& point) override
    {
        QString name = definition->name.trimmed();
        // A blank or taken name is replaced by the first free number: asking for "w" twice with
        // type Label gives "w" and then "Label_1". A free name never enters the loop.
        for (int n = 1; name.isEmpty() || find(name) >= 0; ++n)
            name = QStringLiteral("%1_%2").arg(definition->dataType).arg(n);
        objects.append({name, definition->groupName, point, *definition});
        return name;
    }
    void deleteGxObject(const QString& name) override
    {
        // An unknown name is ignored.
        const int i = find(name);
        if (i >= 0)
            objects.removeAt(i);
    }
    // The flag is ignored. Groups come in the order in which their first object was added, without
    // empty names or repeats.
    QStringList groupNames(bool) const override
    {
        QStringList names;
        for (const Object& o : objects) {
            if (!o.groupName.isEmpty() && !names.contains(o.groupName))
                names.append(o.groupName);
        }
        return names;
    }
    // Compares the exact name and returns -1 when there is none; naming and deleting both rely on
    // it.
    int find(const QString& name) const
    {
        for (int i = 0; i < objects.size(); ++i) {
            if (objects.at(i).name == name)
                return i;
        }
        return -1;
    }
    QStringList names() const
    {
        QStringList list;
        for (const Object& o : objects)
            list.append(o.name);
        return list;
    }

    QList<Object> objects;
    // Stays null until the first initCanvas, which tells "never initialised" from "initialised
    // without attributes".
    std::unique_ptr<QMap<QString, QString>> canvas;
    int canvasInits = 0;
};

// The kit name and checksum must match the file name and KitPart used in Device, and the two type
// ids its PumpType and ValveType. The Pump slots mix value types with facets such as ranges,
// limits, units and a hidden mark, so that one component offers many different cases.
inline QByteArray gxTestManifest()
{
    return QByteArrayLiteral(
        "<?xml version='1.0'?>\n"
        "<kitManifest name=\"gxtest\" checksum=\"0badbeef\" vendor=\"Zel\" version=\"1.0.0\">\n"
        "<depends>\n  <depend on=\"sys 1.0\"/>\n</depends>\n"
        "<type id=\"0\" name=\"Pump\" sizeof=\"80\" base=\"sys::Component\">\n"
        "  <slot id=\"0\" name=\"on\" type=\"bool\" default=\"false\">\n"
        "    <facets><str name=\"trueText\" val=\"on\"/><str name=\"falseText\" val=\"off\"/></facets>\n"
        "  </slot>\n"
        "  <slot id=\"1\" name=\"run\" type=\"bool\" flags=\"c\">\n"
        "    <facets><bool name=\"allowNull\" val=\"false\"/></facets>\n"
        "  </slot>\n"
        "  <slot id=\"2\" name=\"mode\" type=\"byte\" flags=\"c\">\n"
        "    <facets><str name=\"range\" val=\"a,b,c\"/><int name=\"min\" val=\"1\"/><int name=\"max\" val=\"3\"/></facets>\n"
        "  </slot>\n"
        "  <slot id=\"3\" name=\"sel\" type=\"byte\">\n"
        "    <facets><str name=\"range\" val=\"a,b,c\"/></facets>\n"
        "  </slot>\n"
        "  <slot id=\"4\" name=\"temp\" type=\"float\"><facets><str name=\"unit\" val=\"C\"/></facets></slot>\n"
        "  <slot id=\"5\" name=\"count\" type=\"int\"/>\n"
        "  <slot id=\"6\" name=\"total\" type=\"long\"/>\n"
        "  <slot id=\"7\" name=\"desc\" type=\"sys::Buf\" flags=\"cs\">\n"
        "    <facets><bool name=\"config\" val=\"true\"/><bool name=\"asStr\" val=\"true\"/></facets>\n"
        "  </slot>\n"
        "  <slot id=\"8\" name=\"secret\" type=\"int\"><facets><bool name=\"hidden\" val=\"true\"/></facets></slot>\n"
        "  <slot id=\"9\" name=\"start\" type=\"void\" flags=\"a\"/>\n"
        "  <slot id=\"10\" name=\"attach\" type=\"sys::Component\" flags=\"a\"/>\n"
        "  <slot id=\"11\" name=\"setCount\" type=\"int\" flags=\"a\"/>\n"
        "</type>\n"
        "<type id=\"1\" name=\"Valve\" sizeof=\"40\" base=\"sys::Component\">\n"
        "  <slot id=\"0\" name=\"pos\" type=\"float\"/>\n"
        "  <slot id=\"1\" name=\"open\" type=\"void\" flags=\"a\"/>\n"
        "</type>\n"
        "</kitManifest>\n");
}

// A device data store whose kits are sys and gxtest, with an application
// "/": Plant (folder) holding Pump1, Pump2, Pump3 and Valve1.
class Device
{
public:
    // These numbers are the component ids themselves, used below as parent and child references
    // and by tests for lookups.
    enum Ids { App = 0, Plant = 1, Pump1 = 2, Pump2 = 3, Pump3 = 4, Valve1 = 5 };
    // Kit numbers follow the order of the list given to setKits; the type numbers are the ids in
    // the manifest above.
    enum { SysKit = 0, GxKit = 1, PumpType = 0, ValveType = 1 };

    Device()
    {
        QDir root(m_dir.path());
        const QString sys = QStringLiteral("manifests/sys/sys-d3984c51.xml");
        // Neither copying nor opening a file creates folders, so each path is made first.
        root.mkpath(QStringLiteral("manifests/sys"));
        QFile::copy(Model2Test::referenceFile(sys), root.filePath(sys));
        root.mkpath(QStringLiteral("manifests/gxtest"));
        QFile f(root.filePath(QStringLiteral("manifests/gxtest/gxtest-0badbeef.xml")));
        if (f.open(QIODevice::WriteOnly))
            f.write(gxTestManifest());
        // Closed here so that the manifest is completely on disk before buildSchema runs.
        f.close();
        for (const QString& kit : {QStringLiteral("kits/sys/sys-d3984c51-1.0.0.kit"),
                                   QStringLiteral("kits/gxtest/gxtest-0badbeef-1.0.0.kit")}) {
            root.mkpath(QFileInfo(root.filePath(kit)).path());
            QFile k(root.filePath(kit));
            if (k.open(QIODevice::WriteOnly))
                k.write("PK");
        }
        commander = new Model2Test::FakeCommander;
        data = new SedonaData(commander);
        data->setSedonaDataDir(QDir(m_dir.path()));
        // The checksums are the hexadecimal parts of the file names above.
        data->setKits({KitPart(QStringLiteral("sys"), 0xd3984c51u, QString()),
                       KitPart(QStringLiteral("gxtest"), 0x0badbeefu, QString())});
        // The schema comes before the components, which name their types by kit and type number.
        // The result is kept so that a test can check it first.
        schemaBuilt = data->buildSchema();
        using Model2Test::info;
        // Parents are created before their children but already list the children's ids. The
        // pointers are not kept here; components are looked up by id through data.
        new Component(App, info(SysKit, 10, QStringLiteral("app"), NoParentId, {Plant}), data);
        new Component(Plant, info(SysKit, 11, QStringLiteral("Plant"), App, {Pump1, Pump2, Pump3, Valve1}), data);
        new Component(Pump1, info(GxKit, PumpType, QStringLiteral("Pump1"), Plant), data);
        new Component(Pump2, info(GxKit, PumpType, QStringLiteral("Pump2"), Plant), data);
        new Component(Pump3, info(GxKit, PumpType, QStringLiteral("Pump3"), Plant), data);
        new Component(Valve1, info(GxKit, ValveType, QStringLiteral("Valve1"), Plant), data);
    }
    ~Device()
    {
        // The data store was given the commander, so it goes first. The temporary folder is a
        // member and is removed after this body, when nothing uses it any more.
        delete data;
        delete commander;
    }
    IComponent* component(quint16 id) const { return data->component(id); }
    // Returns null for an unknown component instead of calling into it.
    Slot* slot(quint16 id, const QString& name) const
    {
        IComponent* c = component(id);
        return c ? c->lookupSlot(name) : nullptr;
    }

    Model2Test::FakeCommander* commander = nullptr;
    SedonaData* data = nullptr;
    bool schemaBuilt = false;

private:
    QTemporaryDir m_dir;
};

// The defaults give a Label named "w" with type id "general.basic.Label". It starts without
// properties; addProperty supplies them.
inline GxWidgetData definition(const QString& widgetClass, const QString& name = QStringLiteral("w"),
                               const QString& dataType = QStringLiteral("Label"))
{
    GxWidgetData d;
    d.widgetClass = widgetClass;
    d.name = name;
    d.dataType = dataType;
    d.dataTypeId = QStringLiteral("general.basic.") + dataType;
    return d;
}

// Use it once per name: the name is appended to the list each time. An attribute entry is made
// only when there are attributes, so their absence can be tested too.
inline void addProperty(GxWidgetData& d, const QString& name, const QVariant& value,
                        const QHash<QString, QString>& attributes = {})
{
    d.propertyNames.append(name);
    d.properties.insert(name, value);
    if (!attributes.isEmpty())
        d.propertyAttributes.insert(name, attributes);
}

// Writes PNG whatever the file's extension says, and returns false when saving fails.
inline bool writeImage(const QString& path, int w, int h, QColor color = Qt::red)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image.save(path, "PNG");
}

inline bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A file that was opened but only partly written also counts as a failure.
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace GxTest
