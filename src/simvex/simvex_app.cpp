/*
 * Keeps the simulated controller's application in memory: a tree of components found by id, the
 * links between their slots and the schema their types come from. An application arrives as XML
 * through load or in binary through loadSab; both rebuild the schema with setKits, which drops the
 * former components, and finish with resetRuntime. From then on repeated calls of step carry
 * values along the links, compute the outputs of the types it knows and report what changed. The
 * editing methods work on the same tree and answer with an error text, empty on success. save and
 * encodeSab write the tree out again.
 */
#include "simvex_app.h"

#include "sax.h"
#include "sax_value_text.h"

#include "component_type.h"
#include "kit.h"
#include "manifest/kit_db.h"
#include "manifest/kit_names.h"
#include "manifest/manifest_db.h"
#include "manifest/platform_db.h"
#include "schema.h"
#include "slot.h"
#include "utils.h"
#include "value.h"

#include "logger.h"

#include <QDataStream>
#include <QtEndian>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <cmath>

SimvexData::SimvexData(const QDir& dataDir, QObject* parent)
    : ISedonaData(parent)
    , m_dataDir(dataDir)
{
}

SimvexData::~SimvexData() = default;

KitDB* SimvexData::kitDB() const
{
    return KitDB::getInstance(m_dataDir.absolutePath());
}

ManifestDB* SimvexData::manifestDB() const
{
    return ManifestDB::getInstance(m_dataDir.absolutePath());
}

PlatformDB* SimvexData::platformDB() const
{
    return PlatformDB::getInstance(m_dataDir.absolutePath());
}

QString SimvexData::platformId() const
{
    return QString::fromLatin1(SimvexApp::PlatformId);
}

// ---------------------------------------------------------------------------

SimComponent::~SimComponent()
{
    // The component owns its values. The list holds null for action slots, which deleting ignores.
    qDeleteAll(values);
}

// Finds the slot by name and uses its id as the index into values, so the list must keep one entry
// per slot in slot table order. Gives null for a component without a type, an unknown name or an
// action slot, and callers rely on that instead of checking first.
Value* SimComponent::value(const QString& slotName) const
{
    Slot* s = type ? type->lookupSlot(slotName) : nullptr;
    return s && s->id() >= 0 && s->id() < values.size() ? values.at(s->id()) : nullptr;
}

Slot* SimComponent::slot(int slotId) const
{
    return type && slotId >= 0 && slotId < type->slotTable().size() ? type->slotTable().at(slotId) : nullptr;
}

namespace {
// Reads a value as a double so that the functions in step need not care about the slot's type.
// Everything without a usable number counts as 0: a null pointer, a NaN, a null bool (stored as 2)
// and classes not listed here.
double number(const Value* value)
{
    if (!value)
        return 0.0;
    if (auto* f = dynamic_cast<const FloatValue*>(value))
        return std::isnan(f->value()) ? 0.0 : double(f->value());
    if (auto* d = dynamic_cast<const DoubleValue*>(value))
        return std::isnan(d->value()) ? 0.0 : d->value();
    if (auto* i = dynamic_cast<const IntValue*>(value))
        return i->value();
    if (auto* b = dynamic_cast<const BoolValue*>(value))
        return b->value() == 1 ? 1.0 : 0.0;
    if (auto* s = dynamic_cast<const ShortValue*>(value))
        return s->value();
    if (auto* y = dynamic_cast<const ByteValue*>(value))
        return y->value();
    if (auto* l = dynamic_cast<const LongValue*>(value))
        return double(l->value());
    return 0.0;
}

// A bool is true only when it holds 1, so its null state 2 is false. Other types are true when
// their number is not 0, which makes NaN false as well.
bool truth(const Value* value)
{
    if (auto* b = dynamic_cast<const BoolValue*>(value))
        return b->value() == 1;
    return number(value) != 0.0;
}

// Sets a value from a number; true when the stored value changed.
bool setNumber(Value* value, double n)
{
    if (!value)
        return false;
    // The change is judged on the encoded bytes before and after, so it is measured at the
    // precision of the slot. Writing 2.9 to an int that holds 2 stores 2 again and reports no
    // change, which keeps step from announcing it.
    QByteArray before;
    {
        QDataStream out(&before, QIODevice::WriteOnly);
        value->encodeBinary(out);
    }
    if (auto* f = dynamic_cast<FloatValue*>(value))
        f->setValue(float(n));
    else if (auto* d = dynamic_cast<DoubleValue*>(value))
        d->setValue(n);
    else if (auto* i = dynamic_cast<IntValue*>(value))
        i->setValue(qint32(n));
    else if (auto* b = dynamic_cast<BoolValue*>(value))
        b->setValue(n != 0.0 ? 1 : 0);
    else if (auto* s = dynamic_cast<ShortValue*>(value))
        s->setValue(quint16(n));
    else if (auto* y = dynamic_cast<ByteValue*>(value))
        y->setValue(quint8(n));
    else if (auto* l = dynamic_cast<LongValue*>(value))
        l->setValue(qint64(n));
    QByteArray after;
    {
        QDataStream out(&after, QIODevice::WriteOnly);
        value->encodeBinary(out);
    }
    return before != after;
}

// Moves a value between two slots and tells whether the target changed. Bool to bool and float to
// float are copied directly, since the way through number would turn a null into 0 or false. Other
// pairs are converted: a null float linked to an int slot arrives there as 0.
bool copyValue(const Value* from, Value* to)
{
    if (!from || !to)
        return false;
    if (auto* b = dynamic_cast<const BoolValue*>(from)) {
        if (auto* tb = dynamic_cast<BoolValue*>(to)) {
            const bool changed = tb->value() != b->value();
            tb->setValue(b->value());
            return changed;
        }
    }
    if (auto* f = dynamic_cast<const FloatValue*>(from)) {
        if (auto* tf = dynamic_cast<FloatValue*>(to)) {
            // NaN is unequal to itself, so without the second test a target holding NaN would be
            // reported as changed at each copy.
            const bool changed = !(tf->value() == f->value() || (std::isnan(tf->value()) && std::isnan(f->value())));
            tf->setValue(f->value());
            return changed;
        }
    }
    return setNumber(to, number(from));
}

// The newest manifest of a kit in the data folder, or the one with the checksum.
bool findKit(const QDir& dataDir, const QString& name, quint32 checksum, KitPart* part)
{
    // The name becomes part of a folder path below, so it may hold only letters, digits and
    // underscores. A name with a slash or dots could point outside the manifests folder.
    static const QRegularExpression plainName(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z][A-Za-z0-9_]*")));
    if (!plainName.match(name).hasMatch())
        return false;
    QDir folder(dataDir.filePath(QStringLiteral("manifests/") + name));
    const QStringList files = folder.entryList({name + QStringLiteral("-*.xml")}, QDir::Files);
    bool found = false;
    KitVersion best;
    for (const QString& file : files) {
        bool ok = false;
        // Cuts the checksum out of the file name: the 5 are the hyphen and ".xml". For kit sys,
        // the 16 characters of "sys-0a1b2c3d.xml" leave 16 - 3 - 5 = 8, starting at index 4.
        const QString text = file.mid(name.size() + 1, file.size() - name.size() - 5);
        const quint32 sum = text.toUInt(&ok, 16);
        // A checksum of 0 stands for any version. Files whose middle part is not hexadecimal are
        // passed over, as are those that can not be opened or parsed.
        if (!ok || (checksum != 0 && sum != checksum))
            continue;
        QFile in(folder.filePath(file));
        QDomDocument doc;
        if (!in.open(QIODevice::ReadOnly) || !doc.setContent(&in))
            continue;
        const QString version = doc.documentElement().attribute(QStringLiteral("version"));
        const KitVersion v(version);
        // Strictly smaller, so of two manifests with equal versions the first one listed stays.
        // part is left untouched when no file fits.
        if (!found || best < v) {
            found = true;
            best = v;
            *part = KitPart(name, sum, version);
        }
    }
    return found;
}
} // namespace

SimvexApp::SimvexApp(const QDir& dataDir)
    : m_data(new SimvexData(dataDir))
{
    // The clock only ever runs forward from here; step and resetRuntime take their times from it.
    m_clock.start();
}

SimvexApp::~SimvexApp()
{
    // The order matters: components point to types of the schema, and the schema was built on
    // m_data, so each goes before what it depends on.
    m_components.clear();
    m_schema.reset();
    delete m_data;
}

Schema* SimvexApp::schema() const
{
    return m_schema.get();
}

bool SimvexApp::isValidName(const QString& name)
{
    return nameError(name).isEmpty();
}

// Gives a short code for the first problem found, or an empty text for a valid name. The length is
// tested first, and the longest name accepted is one character shorter than CompNameLen. "a_1"
// passes, "1a" gives invalidFirstChar and "a-1" gives invalidChar.
QString SimvexApp::nameError(const QString& name)
{
    if (name.size() > CompNameLen - 1)
        return QStringLiteral("nameTooLong");
    if (name.isEmpty())
        return QStringLiteral("nameEmpty");
    // The ranges are spelled out because QChar's own isLetter and isDigit also accept letters and
    // digits outside ASCII.
    auto isLetter = [](QChar c) { return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')); };
    auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (isLetter(c))
            continue;
        if (i == 0)
            return QStringLiteral("invalidFirstChar");
        if (!isDigit(c) && c != QLatin1Char('_'))
            return QStringLiteral("invalidChar");
    }
    return QString();
}

// Builds a component with default values and puts it into the map, which owns it. A component
// already stored under the id would be replaced, so callers check the id first. The parent's list
// of kids is not touched: load and addComponent append to it themselves, and loadSab fills it from
// the sibling chains.
SimComponent* SimvexApp::createComponent(quint16 id, quint16 parentId, const QString& name, ComponentType* type)
{
    auto component = std::make_shared<SimComponent>();
    component->id = id;
    component->parentId = parentId;
    component->name = name;
    component->type = type;
    for (Slot* slot : type->slotTable()) {
        // Actions have no value but still get a null entry, so that a slot id remains a valid
        // index into the list.
        Value* value = slot && !slot->isAction() ? slot->defaultValue(true) : nullptr;
        component->values.append(value);
    }
    m_components.insert(id, component);
    return component.get();
}

// Replaces the kits and the schema. The former application is gone afterwards, even when this
// fails, so a caller can not return to it.
bool SimvexApp::setKits(const QList<KitPart>& kits, QString* error)
{
    m_kits = kits;
    // Kit ids follow the standard order, whatever order the file lists.
    KitNames::sortInSchemaOrder(m_kits);
    // Components hold pointers to types of the old schema, so they must go before it is replaced.
    m_components.clear();
    m_links.clear();
    m_schema = std::make_unique<Schema>(m_data);
    m_data->setSchema(m_schema.get());
    if (!m_schema->load(m_kits)) {
        *error = QStringLiteral("the schema of the application's kits can not be built");
        return false;
    }
    // Looked up here once, so that load can create the application component without testing its
    // type.
    if (!m_schema->lookupType(QStringLiteral("sys::App"))) {
        *error = QStringLiteral("the data folder has no type sys::App");
        return false;
    }
    return true;
}

// Reads the kits first, then the components, then the links, because components need the types of
// the schema and links are resolved by the paths of the components. On a failure after setKits the
// new application stays behind incomplete.
bool SimvexApp::load(const QString& saxPath, QString* error)
{
    const std::unique_ptr<Sax> sax(Sax::fromFile(saxPath));
    if (!sax) {
        *error = QFileInfo(saxPath).isReadable() ? QStringLiteral("%1 is not an application file").arg(saxPath)
                                                 : QStringLiteral("can not read %1").arg(saxPath);
        return false;
    }
    if (sax->app().isNull()) {
        *error = QStringLiteral("%1 has no application").arg(saxPath);
        return false;
    }
    QList<KitPart> kits;
    for (const KitPart* kit : sax->kits()) {
        // A kit listed without its checksum is the one of that name in the data folder.
        KitPart part;
        if (!findKit(m_data->sedonaDataDir(), kit->name(), kit->checksum(), &part)) {
            *error = QStringLiteral("kit %1 is not in the data folder %2").arg(kit->name(), m_data->sedonaDataDir().path());
            return false;
        }
        kits.append(part);
    }
    if (!setKits(kits, error))
        return false;
    ComponentType* appType = m_schema->lookupType(QStringLiteral("sys::App"));
    const QDomElement appElement = sax->app();
    // The application component has the fixed id 0 and the parent id 0xFFFF, which no component
    // can have. Its own element needs neither id nor type.
    SimComponent* app = createComponent(0, 0xFFFF, QStringLiteral("app"), appType);

    // Maps the path of each component to its id, for the links. Children of the application get
    // "/a", theirs "/a/b", and the application itself is "/".
    QHash<QString, quint16> paths;
    std::function<bool(const QDomElement&, SimComponent*, const QString&)> readChildren;
    auto applyProps = [](const QDomElement& element, SimComponent* component) {
        for (QDomElement prop = element.firstChildElement(QStringLiteral("prop")); !prop.isNull();
             prop = prop.nextSiblingElement(QStringLiteral("prop"))) {
            // A property the type does not have, or one that names an action, gives a null value
            // and is passed over without failing the load.
            if (Value* value = component->value(prop.attribute(QStringLiteral("name"))))
                readSaxValueText(value, prop.attribute(QStringLiteral("val")));
        }
    };
    // Works depth first. Each child joins its parent's kids in file order, and the first faulty
    // element ends the whole recursion with its error.
    readChildren = [&](const QDomElement& element, SimComponent* parent, const QString& path) -> bool {
        for (QDomElement comp = element.firstChildElement(QStringLiteral("comp")); !comp.isNull();
             comp = comp.nextSiblingElement(QStringLiteral("comp"))) {
            bool ok = false;
            const uint id = comp.attribute(QStringLiteral("id")).toUInt(&ok);
            const QString name = comp.attribute(QStringLiteral("name"));
            ComponentType* type = m_schema->lookupType(comp.attribute(QStringLiteral("type")));
            // 0 belongs to the application and 0xFFFF means no component, so a file may use ids
            // from 1 to 65534, each once.
            if (!ok || id == 0 || id >= 0xFFFF || m_components.contains(quint16(id)) || !type) {
                *error = QStringLiteral("invalid component element at line %1").arg(comp.lineNumber());
                return false;
            }
            // Names as a controller (and the Sedona compiler) takes them.
            const QString nameProblem = nameError(name);
            if (!nameProblem.isEmpty()) {
                *error = QStringLiteral("%1:%2: Invalid name \"%3\" (%4)")
                             .arg(QFileInfo(saxPath).fileName(), QString::number(comp.lineNumber()), name,
                                  nameProblem);
                return false;
            }
            SimComponent* child = createComponent(quint16(id), parent->id, name, type);
            parent->kids.append(child->id);
            applyProps(comp, child);
            const QString childPath = path + QLatin1Char('/') + name;
            paths.insert(childPath, child->id);
            if (!readChildren(comp, child, childPath))
                return false;
        }
        return true;
    };
    applyProps(appElement, app);
    paths.insert(QStringLiteral("/"), 0);
    if (!readChildren(appElement, app, QString()))
        return false;

    auto resolve = [&](const QString& text, quint16* comp, quint8* slot) {
        // Component names can not hold a dot, so the last one separates path and slot: "/a/b.out"
        // becomes "/a/b" and "out". A slot of the application reads "/.name", with the dot at
        // index 1.
        const int dot = text.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0 || !paths.contains(text.left(dot)))
            return false;
        SimComponent* component = this->component(paths.value(text.left(dot)));
        Slot* s = component->type->lookupSlot(text.mid(dot + 1));
        if (!s)
            return false;
        *comp = component->id;
        *slot = quint8(s->id());
        return true;
    };
    const QDomElement linksElement = sax->linksElement();
    for (QDomElement link = linksElement.firstChildElement(QStringLiteral("link")); !link.isNull();
         link = link.nextSiblingElement(QStringLiteral("link"))) {
        SimLink l;
        // Both ends must resolve. A link that does not is logged and left out, and the load goes
        // on; loadSab, by contrast, fails on such a link.
        if (resolve(link.attribute(QStringLiteral("from")), &l.fromComp, &l.fromSlot)
            && resolve(link.attribute(QStringLiteral("to")), &l.toComp, &l.toSlot))
            m_links.append(l);
        else
            LOG_WARN() << "skipping link" << link.attribute(QStringLiteral("from")) << link.attribute(QStringLiteral("to"));
    }
    resetRuntime();
    return true;
}

// Writes the form load reads. Component 0 is used without a test, so an application must have been
// loaded before.
bool SimvexApp::save(const QString& saxPath, QString* error) const
{
    // QSaveFile writes to a temporary file and replaces the target in commit, so an early return
    // or a failed write leaves the former file as it was.
    QSaveFile file(saxPath);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("sedonaApp"));
    xml.writeStartElement(QStringLiteral("schema"));
    for (const KitPart& kit : m_kits) {
        xml.writeEmptyElement(QStringLiteral("kit"));
        xml.writeAttribute(QStringLiteral("name"), kit.name());
        // With the checksum in the file, the next load takes exactly this manifest and not the
        // newest one of the kit.
        xml.writeAttribute(QStringLiteral("checksum"), kit.checksumText());
    }
    xml.writeEndElement();
    std::function<void(const SimComponent*)> writeProps = [&](const SimComponent* component) {
        for (int i = 0; i < component->values.size(); ++i) {
            Value* value = component->values.at(i);
            Slot* slot = component->slot(i);
            // Only configuration properties are kept. The others are computed again by step or
            // filled by resetRuntime after a load.
            if (!value || !slot || !slot->isConfig())
                continue;
            xml.writeEmptyElement(QStringLiteral("prop"));
            xml.writeAttribute(QStringLiteral("name"), slot->name());
            // In the compiler's form, not the texts shown for the value.
            xml.writeAttribute(QStringLiteral("val"), saxValueText(*value));
        }
    };
    std::function<void(const SimComponent*)> writeComp = [&](const SimComponent* component) {
        xml.writeStartElement(QStringLiteral("comp"));
        xml.writeAttribute(QStringLiteral("name"), component->name);
        xml.writeAttribute(QStringLiteral("id"), QString::number(component->id));
        xml.writeAttribute(QStringLiteral("type"), component->type->qualifiedName());
        writeProps(component);
        for (quint16 kid : component->kids)
            writeComp(this->component(kid));
        xml.writeEndElement();
    };
    const SimComponent* app = component(0);
    xml.writeStartElement(QStringLiteral("app"));
    writeProps(app);
    for (quint16 kid : app->kids)
        writeComp(component(kid));
    xml.writeEndElement();
    // Links hold ids, while the file wants paths, so the names are collected by walking up the
    // parents until component 0. For component 0 itself no name is collected and the result is
    // "/", as load expects.
    auto pathOf = [this](quint16 id) {
        QStringList names;
        for (const SimComponent* c = component(id); c && c->id != 0; c = component(c->parentId))
            names.prepend(c->name);
        return QLatin1Char('/') + names.join(QLatin1Char('/'));
    };
    xml.writeStartElement(QStringLiteral("links"));
    for (const SimLink& link : m_links) {
        const SimComponent* from = component(link.fromComp);
        const SimComponent* to = component(link.toComp);
        if (!from || !to || !from->slot(link.fromSlot) || !to->slot(link.toSlot))
            continue;
        xml.writeEmptyElement(QStringLiteral("link"));
        xml.writeAttribute(QStringLiteral("from"), pathOf(link.fromComp) + QLatin1Char('.') + from->slot(link.fromSlot)->name());
        xml.writeAttribute(QStringLiteral("to"), pathOf(link.toComp) + QLatin1Char('.') + to->slot(link.toSlot)->name());
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

namespace {
constexpr quint32 SabMagic = 0x73617070; // "sapp"
constexpr quint32 SabVersion = 3;
// Stands for "no component" in the binary form: it marks a missing parent, child or sibling and
// ends the lists of components and links.
constexpr quint16 NoId = 0xFFFF;

// The configuration properties of a component in slot order: what the binary
// application holds of it.
template <typename F>
bool forEachConfigValue(const SimComponent* component, F f)
{
    for (int i = 0; i < component->values.size(); ++i) {
        Value* value = component->values.at(i);
        Slot* slot = component->slot(i);
        if (value && slot && slot->isConfig() && !slot->isAction() && !f(value))
            return false;
    }
    return true;
}
} // namespace

// Writes magic, version, kits, the highest id, the components and the links, in QDataStream's
// default big-endian order. loadSab reads the same sequence, so a change here needs the same
// change there.
QByteArray SimvexApp::encodeSab() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << SabMagic << SabVersion << quint8(m_kits.size());
    for (const KitPart& kit : m_kits) {
        writeStringToDataStream(out, kit.name());
        out << quint32(kit.checksum());
    }
    out << (m_components.isEmpty() ? quint16(0) : m_components.lastKey());
    // The map runs in ascending order of id, so the application component, id 0, comes first.
    for (const auto& c : m_components) {
        out << c->id << quint8(c->type->kitId()) << quint8(c->type->id());
        writeStringToDataStream(out, c->name);
        quint16 next = NoId;
        // The tree is stored as first child and next sibling. When the application has the kids 3,
        // 7, 5, it is written with first child 3; component 7 gets next sibling 5, and component 5
        // gets NoId. The application has no parent and so no sibling.
        if (const SimComponent* parent = component(c->parentId)) {
            const int at = int(parent->kids.indexOf(c->id));
            next = at + 1 < parent->kids.size() ? parent->kids.at(at + 1) : NoId;
        }
        out << (c->id == 0 ? NoId : c->parentId) << (c->kids.isEmpty() ? NoId : c->kids.first()) << next;
        forEachConfigValue(c.get(), [&out](Value* value) { return value->encodeBinary(out); });
        // Lets loadSab notice when the properties it read do not match those written.
        out << quint8(';');
    }
    out << NoId;
    for (const SimLink& link : m_links)
        out << link.fromComp << link.fromSlot << link.toComp << link.toSlot;
    out << NoId << quint8('.');
    return bytes;
}

// Reads what encodeSab writes and checks each part before using it. As the kits are resolved
// before setKits runs, an unknown kit leaves the current application in place; errors found later
// do not.
bool SimvexApp::loadSab(const QByteArray& sab, QString* error)
{
    QDataStream in(sab);
    auto cutShort = [&]() {
        *error = QStringLiteral("the application ends early");
        return false;
    };
    quint32 magic = 0;
    quint32 version = 0;
    quint8 kitCount = 0;
    in >> magic >> version >> kitCount;
    if (in.status() != QDataStream::Ok || magic != SabMagic || version != SabVersion) {
        *error = QStringLiteral("not a binary Sedona application of version %1").arg(SabVersion);
        return false;
    }
    // Keeps the kits in file order. Components name their kit by its position in that order, and
    // setKits sorts its own list, so m_kits can not be used for the lookup.
    QStringList kitNames;
    QList<KitPart> kits;
    for (int i = 0; i < kitCount; ++i) {
        bool ok = false;
        const QString name = readStringFromDataStream(in, -1, &ok);
        quint32 checksum = 0;
        in >> checksum;
        if (!ok || in.status() != QDataStream::Ok)
            return cutShort();
        KitPart part;
        // findKit takes 0 as any checksum, so a 0 in the data would bring the newest manifest. The
        // second test refuses that: here the checksum must match exactly.
        if (!findKit(m_data->sedonaDataDir(), name, checksum, &part) || part.checksum() != checksum) {
            *error = QStringLiteral("kit %1 with checksum %2 is not in the data folder %3")
                         .arg(name, QString::number(checksum, 16).rightJustified(8, QLatin1Char('0')),
                              m_data->sedonaDataDir().path());
            return false;
        }
        kitNames << name;
        kits << part;
    }
    if (!setKits(kits, error))
        return false;
    // The status is not tested here, because a QDataStream that ran out of data keeps its error
    // and the first test in the loop below finds it.
    quint16 maxId = 0;
    in >> maxId;
    struct Tree
    {
        quint16 firstChild = NoId;
        quint16 nextSibling = NoId;
    };
    // A component can name children that come later in the data, so the chains are only noted here
    // and followed once all components exist.
    QHash<quint16, Tree> tree;
    for (;;) {
        quint16 id = NoId;
        in >> id;
        if (in.status() != QDataStream::Ok)
            return cutShort();
        if (id == NoId)
            break;
        quint8 kitIndex = 0;
        quint8 typeId = 0;
        in >> kitIndex >> typeId;
        bool ok = false;
        const QString name = readStringFromDataStream(in, -1, &ok);
        quint16 parentId = NoId;
        Tree links;
        in >> parentId >> links.firstChild >> links.nextSibling;
        if (!ok || in.status() != QDataStream::Ok)
            return cutShort();
        Kit* kit = kitIndex < kitNames.size() ? m_schema->kitByName(kitNames.at(kitIndex)) : nullptr;
        ComponentType* type = kit ? kit->type(int(typeId)) : nullptr;
        const bool isApp = type && type->qualifiedName() == QLatin1String("sys::App");
        // The last test ties the type sys::App to id 0 in both directions: no other component may
        // have that type, and id 0 may have no other.
        if (!type || id > maxId || m_components.contains(id) || isApp != (id == 0)) {
            *error = QStringLiteral("component %1 has an unknown type, a used id or a wrong place").arg(id);
            return false;
        }
        if (!isApp && !isValidName(name)) {
            *error = QStringLiteral("component %1 has the invalid name \"%2\" (%3)")
                .arg(QString::number(id), name, nameError(name));
            return false;
        }
        SimComponent* c = createComponent(id, parentId, name, type);
        tree.insert(id, links);
        quint8 end = 0;
        // The values are decoded straight into the new component. If the end mark is not where the
        // type's properties stop, the data was written for a different set of properties and the
        // rest would be misread.
        if (!forEachConfigValue(c, [&in](Value* value) { return value->decodeBinary(in, nullptr); })
            || (in >> end, in.status() != QDataStream::Ok) || end != ';') {
            *error = QStringLiteral("the properties of component %1 end early").arg(id);
            return false;
        }
    }
    if (!m_components.contains(0)) {
        *error = QStringLiteral("the application has no application component");
        return false;
    }
    // Every component is the child of its parent, once, in the order of the
    // sibling chain.
    int placed = 0;
    for (const auto& c : std::as_const(m_components)) {
        // Follows the chain of siblings of each component. A kid must exist and name this
        // component as its parent, and it may appear only once; the last rule also ends a chain
        // that runs in a circle, such as 3, 7, 3, at the second 3.
        for (quint16 kid = tree.value(c->id).firstChild; kid != NoId; kid = tree.value(kid).nextSibling) {
            SimComponent* child = component(kid);
            if (!child || child->parentId != c->id || c->kids.contains(kid) || placed >= m_components.size()) {
                *error = QStringLiteral("the children of component %1 are not consistent").arg(c->id);
                return false;
            }
            c->kids.append(kid);
            ++placed;
        }
    }
    if (placed != m_components.size() - 1) {
        *error = QStringLiteral("a component of the application is not in its tree");
        return false;
    }
    for (;;) {
        SimLink link;
        in >> link.fromComp;
        // The list ends with NoId in the place of a source component, so the id is read alone
        // before the rest of the link. A stream error falls through to the test below.
        if (in.status() == QDataStream::Ok && link.fromComp == NoId)
            break;
        in >> link.fromSlot >> link.toComp >> link.toSlot;
        if (in.status() != QDataStream::Ok)
            return cutShort();
        // Possible only now that all components are in place, since addLink checks both ends and
        // refuses duplicates.
        const QString failure = addLink(link);
        if (!failure.isEmpty()) {
            *error = QStringLiteral("%1 from component %2 to %3")
                .arg(failure, QString::number(link.fromComp), QString::number(link.toComp));
            return false;
        }
    }
    quint8 dot = 0;
    in >> dot;
    if (in.status() != QDataStream::Ok || dot != '.')
        return cutShort();
    resetRuntime();
    return true;
}

QByteArray SimvexApp::encodeScode() const
{
    // The header (in the image's byte order), then the kits array of block
    // indexes, one kit record each (id, block indexes of its name and
    // version, checksum) and the strings. Nothing in it is code: the
    // simulator runs no image.
    constexpr int Block = 4;
    // The header takes 23 bytes, with the size at offset 8, the index of the kits array at 20 and
    // the number of kits at 22. With padding the array starts at 24, block 6. For two kits it
    // takes 4 bytes, so the records of 12 bytes each begin at 28 and 40, blocks 7 and 10, and the
    // strings at 52.
    QByteArray image;
    QDataStream out(&image, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    auto align = [&]() {
        while (image.size() % Block)
            out << quint8(0);
    };
    // Gives the index of the block at the current end of the image, which is right only after
    // align.
    auto block = [&]() { return quint16(image.size() / Block); };
    out.writeRawData("\x07\xba\xd0\x5e", 4);
    out << quint8(1) << quint8(5) << quint8(Block) << quint8(4) << quint32(0) << quint32(0) << quint16(0)
        << quint16(0);
    // The places of array, records and strings are known only after they are written, so their
    // fields get zeros first and are patched later.
    const int kitsArrayField = int(image.size());
    out << quint16(0) << quint8(m_kits.size());
    align();
    const quint16 kitsArray = block();
    for (int i = 0; i < m_kits.size(); ++i)
        out << quint16(0);
    align();
    QList<int> records;
    for (int i = 0; i < m_kits.size(); ++i) {
        records << int(image.size());
        out << quint8(i) << quint8(0) << quint16(0) << quint16(0) << quint16(0) << quint32(m_kits.at(i).checksum());
        align();
    }
    // Writes past the stream, directly into the bytes, and so has to set the byte order itself.
    // The pointer is fetched at each call because appending to the image can move its memory.
    auto patch = [&](int at, quint16 value) { qToLittleEndian(value, image.data() + at); };
    // Appends a zero-terminated text at a block boundary and returns its block index. It has
    // finished growing the image before patch, which receives that index, takes its pointer.
    auto string = [&](const QString& text) {
        align();
        const quint16 at = block();
        const QByteArray bytes = text.toLatin1();
        out.writeRawData(bytes.constData(), int(bytes.size()));
        out << quint8(0);
        return at;
    };
    for (int i = 0; i < m_kits.size(); ++i) {
        patch(int(kitsArray) * Block + 2 * i, quint16(records.at(i) / Block));
        patch(records.at(i) + 2, string(m_kits.at(i).name()));
        patch(records.at(i) + 4, string(m_kits.at(i).version().toString()));
    }
    align();
    patch(kitsArrayField, kitsArray);
    // Set last, when the padding is in and the size is final; scodeKitCount compares this field
    // with the real length.
    qToLittleEndian(quint32(image.size()), image.data() + 8);
    return image;
}

// Gives the number of kits of an image or -1 when it is not acceptable. 23 bytes are the least
// that hold the count at offset 22.
int SimvexApp::scodeKitCount(const QByteArray& image)
{
    if (image.size() < 23 || image.at(4) != 1)
        return -1;
    const quint32 magic = qFromBigEndian<quint32>(image.constData());
    quint32 size = 0;
    // The magic is read as big-endian in both cases, so its value tells the byte order of the
    // image: 0x07BAD05E is the order encodeScode writes, little-endian, and the reversed bytes
    // mean big-endian.
    if (magic == 0x07BAD05E)
        size = qFromLittleEndian<quint32>(image.constData() + 8);
    else if (magic == 0x5ED0BA07)
        size = qFromBigEndian<quint32>(image.constData() + 8);
    else
        return -1;
    // An image whose size field differs from its real length, for example one that was cut off, is
    // refused.
    return size == quint32(image.size()) ? quint8(image.at(22)) : -1;
}

// Covers links in both directions. A link between two slots of the same component appears once.
QList<SimLink> SimvexApp::linksOf(quint16 compId) const
{
    QList<SimLink> result;
    for (const SimLink& link : m_links) {
        if (link.fromComp == compId || link.toComp == compId)
            result.append(link);
    }
    return result;
}

// The users are the components of exactly the type sys::User, compared by pointer, under their
// component names. If two in different places share a name, the one with the higher id stays. A
// user without a cred buffer keeps the default credential.
QHash<QString, SimUser> SimvexApp::users() const
{
    QHash<QString, SimUser> result;
    // The type looked up once: asked at each request, the users were found by
    // building every component's type name (thousands of components).
    const ComponentType* userType = m_schema ? m_schema->lookupType(QStringLiteral("sys::User")) : nullptr;
    if (!userType)
        return result;
    for (const auto& component : m_components) {
        if (component->type != userType)
            continue;
        SimUser user;
        if (auto* cred = dynamic_cast<BufValue*>(component->value(QStringLiteral("cred"))))
            user.credential = cred->value();
        user.perm = qint32(number(component->value(QStringLiteral("perm"))));
        user.prov = quint8(number(component->value(QStringLiteral("prov"))));
        result.insert(component->name, user);
    }
    return result;
}

// Takes the lowest free id from 1 on, so ids of deleted components are used again: with 1, 2 and 4
// taken it gives 3. The search stops at 0xFFFE, because 0xFFFF means no component, and 0 tells
// that none is free.
quint16 SimvexApp::unusedId() const
{
    quint16 id = 1;
    while (m_components.contains(id) && id < 0xFFFE)
        ++id;
    return m_components.contains(id) ? 0 : id;
}

// Checks everything that can be checked before the component exists. newId is written only on
// success.
QString SimvexApp::addComponent(quint16 parentId, ComponentType* type, const QString& name,
                                QDataStream& configValues, quint16* newId)
{
    SimComponent* parent = component(parentId);
    if (!parent)
        return QStringLiteral("invalid parent");
    if (!type || type->manifest() == nullptr || !type->isComponent())
        return QStringLiteral("invalid type");
    if (!isValidName(name))
        return QStringLiteral("invalid name");
    for (quint16 kid : parent->kids) {
        if (component(kid)->name == name)
            return QStringLiteral("duplicate name");
    }
    const quint16 id = unusedId();
    if (id == 0)
        return QStringLiteral("too many components");
    // The config values come in slot order; read them into a new component
    // and keep it only when they are all there.
    SimComponent* child = createComponent(id, parentId, name, type);
    // A value that is not null implies a slot, because createComponent makes values only for
    // existing slots. Properties that are not configuration are not in the stream and keep their
    // defaults.
    for (int i = 0; i < child->values.size(); ++i) {
        Slot* slot = child->slot(i);
        Value* value = child->values.at(i);
        if (!value || !slot->isConfig())
            continue;
        if (!value->decodeBinary(configValues, nullptr) || configValues.status() != QDataStream::Ok) {
            // The parent does not list the child yet, so removing it from the map undoes the whole
            // addition.
            m_components.remove(id);
            return QStringLiteral("invalid config values");
        }
    }
    parent->kids.append(id);
    *newId = id;
    return QString();
}

// Removes a component with everything below it and all links that touch any of them. The ids are
// appended to deleted, parents before their children; the list should come in empty, because every
// id in it is removed.
QString SimvexApp::deleteComponent(quint16 id, QList<quint16>* deleted)
{
    SimComponent* target = component(id);
    if (!target || id == 0)
        return QStringLiteral("invalid compId");
    std::function<void(quint16)> collect = [&](quint16 c) {
        deleted->append(c);
        for (quint16 kid : component(c)->kids)
            collect(kid);
    };
    collect(id);
    // Must happen before the removal, which frees target and with it the parent id read here.
    if (SimComponent* parent = component(target->parentId))
        parent->kids.removeAll(id);
    for (quint16 c : std::as_const(*deleted))
        m_components.remove(c);
    m_links.erase(std::remove_if(m_links.begin(), m_links.end(),
                                 [&](const SimLink& l) { return deleted->contains(l.fromComp) || deleted->contains(l.toComp); }),
                  m_links.end());
    return QString();
}

// Links hold ids and not names, so they survive a rename; save builds their paths from the new
// name.
QString SimvexApp::renameComponent(quint16 id, const QString& name)
{
    SimComponent* target = component(id);
    if (!target || id == 0)
        return QStringLiteral("invalid compId");
    if (!isValidName(name))
        return QStringLiteral("invalid name");
    if (SimComponent* parent = component(target->parentId)) {
        for (quint16 kid : parent->kids) {
            // The component itself is left out, so giving it the name it already has succeeds.
            if (kid != id && component(kid)->name == name)
                return QStringLiteral("duplicate name");
        }
    }
    target->name = name;
    return QString();
}

QString SimvexApp::reorderChildren(quint16 id, const QList<quint16>& kids)
{
    SimComponent* target = component(id);
    if (!target)
        return QStringLiteral("invalid compId");
    // Compares sorted copies, so the new list must hold the same ids, each as often as before. For
    // the kids 3, 7 the order 7, 3 is accepted, while 3, 3 or 3 alone is not.
    QList<quint16> a = kids;
    QList<quint16> b = target->kids;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b)
        return QStringLiteral("invalid children");
    target->kids = kids;
    return QString();
}

// Two slots of one component may be linked, but not a slot with itself. The types of the slots are
// not compared; copyValue converts between them.
QString SimvexApp::addLink(const SimLink& link)
{
    SimComponent* from = component(link.fromComp);
    SimComponent* to = component(link.toComp);
    if (!from || !to || !from->slot(link.fromSlot) || !to->slot(link.toSlot))
        return QStringLiteral("invalid link");
    if (link.fromComp == link.toComp && link.fromSlot == link.toSlot)
        return QStringLiteral("invalid link");
    if (m_links.contains(link))
        return QStringLiteral("duplicate link");
    m_links.append(link);
    return QString();
}

QString SimvexApp::removeLink(const SimLink& link)
{
    if (!m_links.removeOne(link))
        return QStringLiteral("invalid link");
    return QString();
}

// Puts the state that is not stored into its starting position and has to run after the values are
// loaded, because a counter begins at its preset. With lastIn false, an input that is already true
// counts as an edge in the first step.
void SimvexApp::resetRuntime()
{
    for (const auto& c : std::as_const(m_components)) {
        c->phase = 0.0;
        c->lastIn = false;
        const QString type = c->type->qualifiedName();
        if (type == QLatin1String("func::Count"))
            setNumber(c->value(QStringLiteral("out")), number(c->value(QStringLiteral("preset"))));
        if (c->type->isSubTypeOf(QStringLiteral("sys::PlatformService"))) {
            if (auto* id = dynamic_cast<StrValue*>(c->value(QStringLiteral("platformId"))))
                id->setValue(QString::fromLatin1(PlatformId));
            if (auto* ver = dynamic_cast<StrValue*>(c->value(QStringLiteral("platformVer"))))
                ver->setValue(QStringLiteral("1.0.0"));
            setNumber(c->value(QStringLiteral("memAvailable")), 64.0 * 1024 * 1024);
        }
    }
    // Makes the first step measure its time from here, so that the ramps do not jump by the time
    // spent loading.
    m_lastStep = m_clock.elapsed();
}

// Copies along the links in list order and collects the ids of the targets that changed, each
// once. A change of a configuration property goes to configChanged alone, and is not reported at
// all when that is null.
void SimvexApp::propagateLinks(QList<quint16>& changed, QList<quint16>* configChanged)
{
    for (const SimLink& link : std::as_const(m_links)) {
        SimComponent* from = component(link.fromComp);
        SimComponent* to = component(link.toComp);
        if (!from || !to || link.fromSlot >= from->values.size() || link.toSlot >= to->values.size())
            continue;
        if (!copyValue(from->values.at(link.fromSlot), to->values.at(link.toSlot)))
            continue;
        // A link into a configuration property changes the configuration.
        Slot* slot = to->slot(link.toSlot);
        if (slot && slot->isConfig()) {
            if (configChanged && !configChanged->contains(to->id))
                configChanged->append(to->id);
        } else if (!changed.contains(to->id)) {
            changed.append(to->id);
        }
    }
}

// All links are served first, then the components in order of id. An output computed here
// therefore reaches the next component only in the following step, and a chain of three functions
// needs as many steps to settle.
QList<quint16> SimvexApp::step(QList<quint16>* configChanged)
{
    const qint64 now = m_clock.elapsed();
    // The time since the last step in seconds. The functions advance by it, so their speed does
    // not depend on how often step is called.
    const double dt = (now - m_lastStep) / 1000.0;
    m_lastStep = now;
    QList<quint16> changed;
    propagateLinks(changed, configChanged);
    for (const auto& c : std::as_const(m_components)) {
        const QString type = c->type->qualifiedName();
        bool did = false;
        if (type == QLatin1String("func::Ramp")) {
            const double min = number(c->value(QStringLiteral("min")));
            const double max = number(c->value(QStringLiteral("max")));
            // The lower limit prevents a division by zero, also for a null period, which number
            // reads as 0.
            const double period = qMax(0.1, number(c->value(QStringLiteral("period"))));
            c->phase = std::fmod(c->phase + dt / period, 1.0);
            const bool triangle = truth(c->value(QStringLiteral("rampType")));
            // phase runs from 0 to 1 and starts over. With min 0, max 100 and phase 0.75, the
            // sawtooth gives 75, while the triangle is on its way down at 2 - 1.5 = 0.5 and gives
            // 50.
            const double f = triangle ? (c->phase < 0.5 ? c->phase * 2 : 2 - c->phase * 2) : c->phase;
            did = setNumber(c->value(QStringLiteral("out")), min + (max - min) * f);
        } else if (type == QLatin1String("func::TickTock")) {
            const double rate = qMax(0.1, number(c->value(QStringLiteral("ticksPerSec"))));
            // phase counts ticks and out is true during every second one. At 2 ticks per second,
            // out stays false for half a second and then true for half a second.
            c->phase += dt * rate;
            const bool out = std::fmod(c->phase, 2.0) >= 1.0;
            did = setNumber(c->value(QStringLiteral("out")), out ? 1 : 0);
        } else if (type == QLatin1String("func::Count")) {
            const bool in = truth(c->value(QStringLiteral("in")));
            // Counts only the change of the input from false to true. lastIn is also updated while
            // the counter is disabled, so enabling it during a true input counts nothing.
            if (in && !c->lastIn && truth(c->value(QStringLiteral("enable")))) {
                const double step = truth(c->value(QStringLiteral("dir"))) ? 1 : -1;
                did = setNumber(c->value(QStringLiteral("out")), number(c->value(QStringLiteral("out"))) + step);
            }
            c->lastIn = in;
        } else if (type == QLatin1String("math::Add2") || type == QLatin1String("math::Sub2")
                   || type == QLatin1String("math::Mul2")) {
            const double a = number(c->value(QStringLiteral("in1")));
            const double b = number(c->value(QStringLiteral("in2")));
            const double r = type.endsWith(QLatin1String("Add2")) ? a + b : type.endsWith(QLatin1String("Sub2")) ? a - b : a * b;
            did = setNumber(c->value(QStringLiteral("out")), r);
        } else if (type == QLatin1String("logic::And2") || type == QLatin1String("logic::Or2")) {
            const bool a = truth(c->value(QStringLiteral("in1")));
            const bool b = truth(c->value(QStringLiteral("in2")));
            did = setNumber(c->value(QStringLiteral("out")), type.endsWith(QLatin1String("And2")) ? (a && b) : (a || b));
        } else if (type == QLatin1String("logic::Not")) {
            // A null input reads as false, so the output becomes true.
            did = setNumber(c->value(QStringLiteral("out")), !truth(c->value(QStringLiteral("in"))));
        } else if (type == QLatin1String("types::WriteFloat") || type == QLatin1String("types::WriteBool")) {
            // Uses copyValue instead of setNumber so that a null input arrives at the output as
            // null.
            did = copyValue(c->value(QStringLiteral("in")), c->value(QStringLiteral("out")));
        }
        // The component can already be in the list because a link changed one of its inputs.
        if (did && !changed.contains(c->id))
            changed.append(c->id);
    }
    return changed;
}

// Carries out an action and returns the component's id, or an empty list when the action does not
// apply. The argument is only read and stays with the caller.
QList<quint16> SimvexApp::invoke(SimComponent* c, Slot* slot, Value* argument)
{
    const QString type = c->type->qualifiedName();
    const QString action = slot->name();
    Value* target = nullptr;
    if (action == QLatin1String("reset") && type == QLatin1String("func::Count")) {
        setNumber(c->value(QStringLiteral("out")), number(c->value(QStringLiteral("preset"))));
        return {c->id};
    }
    // The write types take the new value at their input, and for WriteFloat and WriteBool the next
    // step carries it to the output; a link into that input overwrites it there. Constants have no
    // input, so their output is set directly.
    if (type.startsWith(QLatin1String("types::Write")))
        target = c->value(QStringLiteral("in"));
    else if (type.startsWith(QLatin1String("types::Const")))
        target = c->value(QStringLiteral("out"));
    if (!target)
        return {};
    // A set without an argument matches none of the branches and ends in the empty list.
    if (action == QLatin1String("set") && argument)
        copyValue(argument, target);
    else if (action == QLatin1String("setTrue"))
        setNumber(target, 1);
    else if (action == QLatin1String("setFalse"))
        setNumber(target, 0);
    else if (action == QLatin1String("setNull")) {
        if (auto* f = dynamic_cast<FloatValue*>(target))
            f->setValue(FloatValue::nullValue());
        else if (auto* b = dynamic_cast<BoolValue*>(target))
            b->setValue(2);
    } else
        return {};
    return {c->id};
}
