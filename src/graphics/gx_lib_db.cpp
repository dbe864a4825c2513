/*
 * Loads widget type libraries from XML files and serves each type by a three-part key of category,
 * library and type. Files are read and parsed on worker threads, while the category tables are
 * changed only by the thread that called for the load, so the tables need no lock. A file goes
 * through the one-pass reader first and through a document tree when that reader declines it; both
 * routes end in the same install step, which builds the keys. The database owns its categories,
 * and through them the libraries and type records, so replacing any of these frees the records
 * below it.
 */
#include "gx_lib_db.h"

#include "app_paths.h"
#include "gx_page_reader.h"
#include "logger.h"

#include <QDir>
#include <QDomNamedNodeMap>
#include <QFile>
#include <QtConcurrent/QtConcurrentMap>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Frees from the bottom up: the type records, then the table that holds them, then the category.
// Pointers to records handed out earlier are invalid afterwards.
void deleteCategory(GxLibCategory* category)
{
    // qAsConst keeps the range loop from detaching, and so copying, an implicitly shared
    // container.
    for (GxLib* lib : qAsConst(category->libs)) {
        qDeleteAll(*lib);
        delete lib;
    }
    delete category;
}

QHash<QString, QString> allAttributes(const QDomElement& element)
{
    QHash<QString, QString> result;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attr = map.item(i).toAttr();
        result.insert(attr.name(), attr.value());
    }
    return result;
}

// Attributes are laid over the hash passed in, so repeated elements merge: a=1 b=2 followed by b=3
// gives a=1 b=3.
GxVariantHash variantAttributes(const QDomElement& element, GxVariantHash hash = GxVariantHash())
{
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attr = map.item(i).toAttr();
        hash.insert(attr.name(), attr.value());
    }
    return hash;
}

// A relative path against the folder; empty and absolute paths as they are.
QString absolutePathFrom(const QDir& app, const QString& path)
{
    if (path.isEmpty() || !QDir::isRelativePath(path))
        return path;
    // With the folder /opt/app, "img/a.png" becomes "/opt/app/img/a.png". The file need not exist.
    return app.absoluteFilePath(path);
}

} // namespace

// Matches nested inside other matches are returned too, since the walk goes into the children of
// an element it has just added. A null or childless node gives an empty list.
QList<QDomElement> gxDescendants(const QDomNode& node, const QString& tag)
{
    // A walk in document order below the node (the node itself excluded).
    QList<QDomElement> result;
    QDomNode n = node.firstChild();
    while (!n.isNull()) {
        if (n.isElement() && n.nodeName() == tag)
            result.append(n.toElement());
        if (n.hasChildNodes()) {
            n = n.firstChild();
            continue;
        }
        // At a leaf, climb until an ancestor has a next sibling. Meeting the start node on the way
        // up means its subtree is done; without that test the walk would run on into the siblings
        // of the start node.
        while (!n.isNull() && n.nextSibling().isNull()) {
            n = n.parentNode();
            if (n == node)
                return result;
        }
        if (!n.isNull())
            n = n.nextSibling();
    }
    return result;
}

GxLibDB::GxLibDB() = default;

GxLibDB::~GxLibDB()
{
    for (GxLibCategory* category : qAsConst(m_categories))
        deleteCategory(category);
}

// The first call loads all libraries before it returns, so it can take noticeably longer than
// later ones.
GxLibDB* GxLibDB::instance()
{
    static GxLibDB* db = nullptr;
    if (!db) {
        // The pointer is set before load() runs, so a nested call during loading gets this object
        // instead of starting a second load.
        db = new GxLibDB;
        db->load();
    }
    return db;
}

namespace {

// The name a library is known by: its own, or its file's base name where it
// has none. Type keys have exactly three parts, so a library name with a
// full stop could never be looked up: the base name (which has none) is
// used then.
QString libraryKey(const QString& declared, const QString& fileBaseName)
{
    if (declared.isEmpty())
        return fileBaseName;
    if (declared.contains(QLatin1Char('.'))) {
        LOG_WARN() << "library name with a full stop:" << declared << "known as" << fileBaseName;
        return fileBaseName;
    }
    return declared;
}

// Gives each widget type its key and puts the library into its category, in
// place of one of the same name; a later type of the same name wins.
void installLib(GxLibCategory* category, const QString& libName, const QList<GxWidgetData*>& types)
{
    // Takes ownership of the records in types. The new table is filled completely before the old
    // library is removed.
    auto* widgets = new GxLib;
    for (GxWidgetData* data : types) {
        if (data->dataType.contains(QLatin1Char('.')))
            LOG_WARN() << "widget type with a full stop can not be looked up:" << data->dataType;
        // Any id read from the file is overwritten here. Category "basic", library "pumps" and
        // type "fan" give "basic.pumps.fan", the form that widgetData() splits again.
        data->dataTypeId = QStringList{category->name, libName, data->dataType}.join(QLatin1Char('.'));
        // The earlier record of the same type is freed before its entry is overwritten, as nothing
        // else would free it; for a new type this deletes null, which does nothing.
        delete widgets->value(data->dataType);
        widgets->insert(data->dataType, data);
    }
    if (GxLib* old = category->libs.value(libName)) {
        qDeleteAll(*old);
        delete old;
    }
    category->libs.insert(libName, widgets);
}

// One library file as read on a worker: the widget types in one pass, or
// the document tree of a library of another shape, or why it could not be
// read. It is put into its category on the loading thread.
struct LibRead
{
    QFileInfo file;
    // Stays null unless opening failed; addLib tests this before it looks at the parse result.
    QString openError;
    bool parsed = false;
    int line = 0;
    int column = 0;
    QString message;
    // Set only when the one-pass reader accepted the file. When it is null and parsed is true, the
    // content is in document.
    std::shared_ptr<GxPageContent> onePass;
    QDomDocument document;
};

// Runs on worker threads, so it writes only to its own record and leaves logging and the category
// tables to addLib. The application path comes in as a plain string.
void readLibFile(LibRead& read, const QString& appPath)
{
    QFile f(read.file.absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        read.openError = f.errorString();
        return;
    }
    // The text is decoded as UTF-8 here, so an encoding named in the XML declaration has no effect
    // on the parse below.
    const QString text = QString::fromUtf8(f.readAll());
    auto content = std::make_shared<GxPageContent>();
    // A refusal here is not an error yet. The partly filled content is dropped and the tree parser
    // below decides whether the file is readable, and supplies the message and position if not.
    if (GxPageReader::readLibrary(text, appPath, content.get())) {
        read.onePass = std::move(content);
        read.parsed = true;
        return;
    }
    read.parsed = read.document.setContent(text, false, &read.message, &read.line, &read.column);
}

// Puts what was read into the category, as GxLibDB::parseGxLib does with a
// document tree.
void addLib(GxLibDB& db, const LibRead& read, GxLibCategory* category)
{
    if (!read.openError.isNull()) {
        LOG_ERROR() << "failed to open gx lib file: " << read.file.absoluteFilePath() << "errors: " << read.openError;
        return;
    }
    if (!read.parsed) {
        LOG_ERROR() << "GxLibDB: parse error at line " << read.line << ", " << "column " << read.column << ": "
                    << read.message;
        return;
    }
    if (!read.onePass) {
        db.parseGxLib(read.document, read.file.baseName(), category);
        return;
    }
    QList<GxWidgetData*> types;
    // The records are moved out through the shared pointer although read is const, so a LibRead
    // may be added only once.
    for (GxPageObject& object : read.onePass->objects)
        types.append(new GxWidgetData(std::move(object.data)));
    installLib(category, libraryKey(read.onePass->libraryName, read.file.baseName()), types);
}

} // namespace

void GxLibDB::load()
{
    const QDir libs = graphicsLibsDir();
    // Without a folder whose cleaned path ends in "graphics/libs" the database is left as it is.
    // Cleaning first removes a trailing slash or ".." parts that would upset the comparison.
    if (!libs.exists() || !QDir::cleanPath(libs.absolutePath()).endsWith(QLatin1String("graphics/libs")))
        return;
    const QFileInfoList folders = libs.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // The files are read and parsed on worker threads, all at once; their
    // types go into the categories here, in the order of the folders.
    std::vector<LibRead> reads;
    // For each folder, the half-open range of its files in reads: folders with 2, 0 and 3 files
    // give (0,2), (2,2) and (2,5).
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const QFileInfo& folder : folders) {
        const QDir dir(folder.absoluteFilePath());
        const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.xml")},
                                                      QDir::Files | QDir::Readable | QDir::Hidden,
                                                      QDir::Name | QDir::IgnoreCase);
        const std::size_t first = reads.size();
        for (const QFileInfo& file : files) {
            LibRead read;
            read.file = file;
            reads.push_back(std::move(read));
        }
        ranges.emplace_back(first, reads.size());
    }
    const QString appPath = appDir().absolutePath();
    // Blocks until every file is done, so reads can be used below without locking. The vector must
    // not grow while this runs, because the workers hold references to its elements.
    QtConcurrent::blockingMap(reads, [appPath](LibRead& read) { readLibFile(read, appPath); });
    // Results are added in sorted folder and file order, not in the order the workers finished, so
    // which of two equal names wins does not depend on timing. A folder without files still gets
    // an empty category.
    for (int i = 0; i < folders.size(); ++i) {
        auto* category = new GxLibCategory;
        // Only the part before the first full stop counts, so "basic.v2" becomes "basic" and the
        // name fits into one part of a key.
        category->name = folders.at(i).fileName().section(QLatin1Char('.'), 0, 0);
        for (std::size_t r = ranges.at(i).first; r < ranges.at(i).second; ++r)
            addLib(*this, reads.at(r), category);
        // Folders that shorten to the same name are not merged: the later one replaces the whole
        // category.
        if (GxLibCategory* old = m_categories.value(category->name))
            deleteCategory(old);
        m_categories.insert(category->name, category);
    }
}

// Reads one file on the calling thread by the same steps as load(). A library of the same name in
// the category is freed, along with records obtained from it through widgetData().
void GxLibDB::loadLib(const QFileInfo& file, GxLibCategory* category)
{
    LibRead read;
    read.file = file;
    readLibFile(read, appDir().absolutePath());
    addLib(*this, read, category);
}


void GxLibDB::parseGxLib(const QDomDocument& document, const QString& fileBaseName, GxLibCategory* category)
{
    QDomElement lib = document.documentElement();
    // The library may also sit below another root; the first one in document order is then used.
    if (lib.tagName() != QLatin1String("grLib")) {
        const QList<QDomElement> found = gxDescendants(document, QStringLiteral("grLib"));
        lib = found.isEmpty() ? QDomElement() : found.first();
    }
    if (lib.isNull()) {
        LOG_ERROR() << "tag grlib is missing";
        return;
    }
    // Only the first grWidgets element is read. Without one the function returns before
    // installing, so a library already in the category under that name stays.
    const QList<QDomElement> lists = gxDescendants(lib, QStringLiteral("grWidgets"));
    if (lists.isEmpty()) {
        LOG_INFO() << "grWidgets tag is missing, seems an empty gxLib file, ignore it";
        return;
    }
    QList<GxWidgetData*> types;
    for (const QDomElement& item : gxDescendants(lists.first(), QStringLiteral("grWidget")))
        types.append(parseWidgetData(item));
    installLib(category, libraryKey(lib.attribute(QStringLiteral("name")), fileBaseName), types);
}

GxWidgetData* GxLibDB::parseWidgetData(const QDomElement& element)
{
    return parseWidgetData(element, appDir());
}

// Returns a new record that the caller owns. Relative image paths are resolved against app, and
// unknown child elements are skipped.
GxWidgetData* GxLibDB::parseWidgetData(const QDomElement& element, const QDir& app)
{
    auto* data = new GxWidgetData;
    data->name = element.attribute(QStringLiteral("name"));
    data->label = element.attribute(QStringLiteral("label"));
    data->groupName = element.attribute(QStringLiteral("groupName"));
    data->dataType = element.attribute(QStringLiteral("dataType"));
    data->dataTypeId = element.attribute(QStringLiteral("dataTypeId"));
    data->widgetClass = element.attribute(QStringLiteral("widgetClass"));
    // Only the exact text "1" switches this on; "true" or a missing attribute reads as false.
    data->userPropertyEnabled = element.attribute(QStringLiteral("userPropertyEnabled")) == QLatin1String("1");

    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("properties")) {
            const QList<QDomElement> props = gxDescendants(child, QStringLiteral("property"));
            for (const QDomElement& prop : props) {
                const QString name = prop.attribute(QStringLiteral("name"));
                QString value;
                // A value attribute wins even when it is empty; the text of a nested value element
                // is used only when the attribute is absent.
                if (prop.hasAttribute(QStringLiteral("value"))) {
                    value = prop.attribute(QStringLiteral("value"));
                } else {
                    const QList<QDomElement> values = gxDescendants(prop, QStringLiteral("value"));
                    if (!values.isEmpty())
                        value = values.first().text();
                }
                const QString type = prop.attribute(QStringLiteral("type"));
                // The names are kept in a list of their own, in document order.
                data->propertyNames.append(name);
                if (name == QLatin1String("image") || type == QLatin1String("@Image"))
                    value = absolutePathFrom(app, value);
                data->properties.insert(name, value);
                // What is left after name and value are removed is kept beside the value: name="x"
                // type="int" value="3" leaves type="int". Nothing is stored when no attribute
                // remains.
                QHash<QString, QString> attributes = allAttributes(prop);
                attributes.remove(QStringLiteral("name"));
                attributes.remove(QStringLiteral("value"));
                if (!attributes.isEmpty())
                    data->propertyAttributes.insert(name, attributes);
            }
        } else if (tag == QLatin1String("valueEvents")) {
            const QList<QDomElement> events = gxDescendants(child, QStringLiteral("valueEvent"));
            for (const QDomElement& e : events) {
                const GxValueEvent event = parseValueEvent(e, app);
                data->valueEvents.insert(event.propName, event);
            }
        } else if (tag == QLatin1String("menuActions")) {
            const QList<QDomElement> actions = gxDescendants(child, QStringLiteral("menuAction"));
            for (const QDomElement& a : actions)
                data->menuActions.append(parseMenuAction(a));
        } else if (tag == QLatin1String("contraints")) {
            // Tags are matched letter for letter, so a file must use this spelling for its
            // constraints to be read.
            data->constraints = parseConstraints(child);
        }
    }
    return data;
}

GxValueEvent GxLibDB::parseValueEvent(const QDomElement& element)
{
    return parseValueEvent(element, appDir());
}

// Several dataSource or processor elements in one event merge, with later attributes overriding
// earlier ones, while each rule stays a separate entry in document order.
GxValueEvent GxLibDB::parseValueEvent(const QDomElement& element, const QDir& app)
{
    GxValueEvent event;
    event.propName = element.attribute(QStringLiteral("propName"));
    event.attributes = allAttributes(element);
    event.attributes.remove(QStringLiteral("propName"));
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("dataSource")) {
            event.dataSource = variantAttributes(child, event.dataSource);
        } else if (tag == QLatin1String("processor")) {
            event.processor = variantAttributes(child, event.processor);
        } else if (tag == QLatin1String("rules")) {
            const QList<QDomElement> rules = gxDescendants(child, QStringLiteral("rule"));
            for (const QDomElement& r : rules) {
                GxVariantHash rule = variantAttributes(r);
                // The path is changed only where the rule has an image; a rule without one does
                // not gain an empty entry.
                const auto it = rule.find(QStringLiteral("image"));
                if (it != rule.end())
                    it.value() = absolutePathFrom(app, it.value().toString());
                event.rules.append(rule);
            }
        }
    }
    return event;
}

GxMenuAction GxLibDB::parseMenuAction(const QDomElement& element)
{
    GxMenuAction action;
    action.show = element.attribute(QStringLiteral("show")) == QLatin1String("1");
    action.compPath = element.attribute(QStringLiteral("compPath"));
    action.slotName = element.attribute(QStringLiteral("slotName"));
    action.label = element.attribute(QStringLiteral("label"));
    action.typeName = element.attribute(QStringLiteral("typeName"));
    return action;
}

// The result maps each propName to the remaining attributes of its element. When a propName occurs
// twice, the later element replaces the earlier one whole.
QHash<QString, QMap<QString, QString>> GxLibDB::parseConstraints(const QDomElement& element)
{
    QHash<QString, QMap<QString, QString>> result;
    const QList<QDomElement> list = gxDescendants(element, QStringLiteral("contraint"));
    for (const QDomElement& c : list) {
        QMap<QString, QString> entries;
        const QHash<QString, QString> attributes = allAttributes(c);
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
            if (it.key() != QLatin1String("propName"))
                entries.insert(it.key(), it.value());
        }
        result.insert(c.attribute(QStringLiteral("propName")), entries);
    }
    return result;
}

// The record stays owned by the database, and the pointer is good only until its library or
// category is replaced.
const GxWidgetData* GxLibDB::widgetData(const QString& key) const
{
    const QStringList parts = key.split(QLatin1Char('.'));
    // A key of the wrong shape gives null without a log entry, whereas an unknown category or
    // library is logged.
    if (parts.size() != 3)
        return nullptr;
    GxLibCategory* category = m_categories.value(parts.at(0));
    if (!category) {
        LOG_ERROR() << "can not find gx category for" << key;
        return nullptr;
    }
    GxLib* lib = category->libs.value(parts.at(1));
    if (!lib) {
        LOG_ERROR() << "can not find gx lib for:" << key;
        return nullptr;
    }
    // An unknown type also gives null, without a log entry, so callers must test the result.
    return lib->value(parts.at(2));
}
