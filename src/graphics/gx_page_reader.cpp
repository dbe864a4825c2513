/*
 * Turns the XML text of a page or widget library into a GxPageContent, moves the bindings in it to
 * another base path, and places its objects in a scene. A page first goes through a streaming pass
 * that fills the content directly; when that pass meets a shape it does not handle, its partial
 * result is dropped and the text is parsed again as a document tree. Bindings are rebased on the
 * content, so that step belongs before placing. The builder and the copier both work in slices,
 * keeping the next index, current layer and group names between calls; the builder empties the
 * objects it places, while the copier leaves the content intact.
 */
#include "gx_page_reader.h"

#include "gx_doc.h"
#include "gx_lib_db.h"
#include "gx_values.h"
#include "i_graphic_scene.h"

#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "utils.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDomNamedNodeMap>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <utility>

namespace {

// An empty path has to stay empty, because absoluteFilePath would turn it into the folder itself.
// With the folder "/opt/app", "img/a.png" becomes "/opt/app/img/a.png", while "/x/a.png" comes
// back unchanged.
QString resolvedImagePath(const QDir& app, const QString& path)
{
    if (path.isEmpty() || !QDir::isRelativePath(path))
        return path;
    return app.absoluteFilePath(path);
}

// Where the reader stands: the elements of a page in the places the editor
// writes them, and two kinds of content it passes over.
enum class Ctx {
    Root,
    // Under a root other than "grDoc" the rest of the text is still read through, so that a syntax
    // error further down is reported ahead of the wrong-format message.
    NotAPage,
    GrDoc,
    GrLib,
    Widgets,
    Canvas,
    Layers,
    Layer,
    Object,
    Properties,
    Property,
    Value,
    ValueEvents,
    ValueEvent,
    // Their attributes are taken at the start tag, so nothing is left to do when they close.
    Leaf, // dataSource, processor, rule, menuAction, contraint: attributes only
    Rules,
    MenuActions,
    Constraints,
    // An element without use here. Its children are still looked at, since a tag from
    // mattersAnywhere below it sends the page to the tree reader.
    Skip,
    // Stands for "compTypeInfos" and for each element below it, so the whole subtree is judged by
    // mattersInTypeInfos and not by the stricter mattersAnywhere.
    TypeInfos,
};

// Elements that a document-tree reader finds at any depth below where they
// count: met anywhere the one-pass reader does not expect them, the page is
// read by the tree instead.
bool mattersAnywhere(QStringView tag)
{
    // Covers the tags that start() gives a place of their own. A tag newly handled there belongs
    // here too, or a misplaced one would be skipped silently instead of reaching the tree reader.
    static const char* const tags[] = {"grLib", "grWidgets", "grWidget", "grDoc",  "canvas",     "layers",     "layer",     "grObject",
                                       "properties", "property", "value",    "valueEvents", "valueEvent",
                                       "dataSource", "processor", "rules",   "rule",        "menuActions",
                                       "menuAction", "contraints", "contraint", "compTypeInfos"};
    for (const char* t : tags) {
        if (tag == QLatin1String(t))
            return true;
    }
    return false;
}

// Below the page's type information only these count for a scene.
bool mattersInTypeInfos(QStringView tag)
{
    // These are the tags that could alter the canvas, layers or objects found by a search at any
    // depth. Others, such as "property", may occur in type information without sending the page to
    // the tree.
    return tag == QLatin1String("grDoc") || tag == QLatin1String("canvas") || tag == QLatin1String("layer")
        || tag == QLatin1String("grObject");
}

// The text a document tree keeps of a run of characters: runs of blanks
// only are dropped (unless written as CDATA).
bool keptText(const QXmlStreamReader& xml)
{
    // Text with something besides blanks is kept whole, so " a " keeps its outer blanks, while the
    // indentation between two tags is dropped.
    return !xml.isWhitespace() && (xml.isCDATA() || !xml.text().trimmed().isEmpty());
}

// A state machine over the XML tokens: start() picks a context from the parent's context and the
// tag, end() completes what the closing element gathered. The state is not reset between reads, so
// an instance serves for one text.
class OnePassReader
{
public:
    // library: the text is a widget library ("grLib") rather than a page.
    OnePassReader(const QString& text, const QDir& app, bool library = false)
        : m_xml(text)
        , m_app(app)
        , m_library(library)
    {
        // With namespace processing off, prefixes stay in the names and "xmlns" declarations
        // arrive as ordinary attributes, which is what the checks in start() and plainAttributes()
        // look for.
        m_xml.setNamespaceProcessing(false);
    }

    // False when the page needs the tree reader.
    bool read(GxPageContent& content)
    {
        // True does not mean that the page was good: malformed text or a foreign root also gives
        // true, with content.error filled in. After false the content may be half filled and must
        // be thrown away.
        m_content = &content;
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                if (!start())
                    return false;
                break;
            case QXmlStreamReader::EndElement:
                end();
                break;
            case QXmlStreamReader::Characters:
                characters();
                break;
            case QXmlStreamReader::Comment:
                // Comments and processing instructions are kept just inside the copied type
                // information, attached to the innermost element still open there.
                if (!m_captured.isEmpty())
                    m_captured.last().appendChild(content.typeInfos.createComment(m_xml.text().toString()));
                break;
            case QXmlStreamReader::ProcessingInstruction:
                if (!m_captured.isEmpty())
                    m_captured.last().appendChild(content.typeInfos.createProcessingInstruction(
                        m_xml.processingInstructionTarget().toString(), m_xml.processingInstructionData().toString()));
                break;
            // A document type can declare entities and so change what the text expands to; such
            // pages are left to the tree reader.
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return false;
            default:
                break;
            }
        }
        if (m_library) {
            // Libraries of any other shape, and their errors, go through the
            // tree reader, which says what is wrong.
            if (m_xml.hasError() || !m_hasWidgetList)
                return false;
            content.ok = true;
            return true;
        }
        if (m_xml.hasError()) {
            // The reset drops what was gathered before the error: a page that breaks off inside
            // its tenth object yields no objects, not nine.
            content = GxPageContent();
            content.error = QStringLiteral("parse error at line %1, column %2: %3")
                                .arg(QString::number(m_xml.lineNumber()), QString::number(m_xml.columnNumber()),
                                     m_xml.errorString());
            return true;
        }
        // Tested after the syntax error, so a text that is both malformed and of the wrong kind is
        // reported as malformed.
        if (!m_isPage) {
            content = GxPageContent();
            content.error = QStringLiteral("invalid gx composite data format");
            return true;
        }
        // Exactly one canvas counts. With two, the attributes taken from the first are cleared
        // again and the version falls to 0, which the placing code treats as the earlier form;
        // canvasPos keeps the first one's position, as in readByTree.
        content.hasCanvas = m_canvases == 1;
        if (!content.hasCanvas) {
            content.canvasAttributes.clear();
            content.version = 0;
        }
        content.ok = true;
        return true;
    }

private:
    void push(Ctx ctx) { m_stack.push_back(ctx); }
    // Root is never pushed; it stands for the empty stack, that is, for the place before the root
    // element.
    Ctx top() const { return m_stack.empty() ? Ctx::Root : m_stack.back(); }

    // Attribute names as a tree reader without namespaces keeps them; false
    // for anything namespaced.
    bool plainAttributes() const
    {
        if (!m_xml.namespaceDeclarations().isEmpty())
            return false;
        for (const QXmlStreamAttribute& a : attributes()) {
            const QStringView name = a.qualifiedName();
            // The prefix test also turns down a plain name such as "xmlnsFoo", which costs no more
            // than the slower route through the tree.
            if (name.contains(QLatin1Char(':')) || name.startsWith(QLatin1String("xmlns")))
                return false;
        }
        return true;
    }

    // A missing attribute and an empty one both read as empty here. Where the difference counts,
    // as for a property's value, hasAttribute is asked instead.
    QString attribute(const char* name) const { return m_xml.attributes().value(QLatin1String(name)).toString(); }
    // The element's attributes, const: a loop over a list it may change
    // would copy the reader's list for each element.
    const QXmlStreamAttributes attributes() const { return m_xml.attributes(); }

    // Each return of true has pushed exactly one context, which end() pops again. A case that does
    // not know the tag breaks out of the switch to the common check at the bottom; false stops the
    // whole pass.
    bool start()
    {
        const QStringView tag = m_xml.qualifiedName();
        if (tag.contains(QLatin1Char(':')) || !plainAttributes())
            return false;
        const Ctx at = top();
        switch (at) {
        case Ctx::Root:
            if (m_library) {
                if (tag != QLatin1String("grLib"))
                    return false;
                m_content->libraryName = attribute("name");
                push(Ctx::GrLib);
                return true;
            }
            m_isPage = tag == QLatin1String("grDoc");
            push(m_isPage ? Ctx::GrDoc : Ctx::NotAPage);
            return true;
        case Ctx::NotAPage:
            push(Ctx::NotAPage);
            return true;
        case Ctx::GrDoc:
            if (tag == QLatin1String("canvas")) {
                // A further canvas is counted but its attributes are ignored. Its layers are still
                // read and numbered on: two canvases of two layers each give layers 0 to 3.
                if (++m_canvases == 1) {
                    // Positions may be written as fractions: "10.6" becomes 11. A missing or
                    // unreadable number gives 0.
                    m_content->canvasPos = QPoint(qRound(attribute("x").toDouble()), qRound(attribute("y").toDouble()));
                    for (const QXmlStreamAttribute& a : attributes())
                        m_content->canvasAttributes.insert(a.qualifiedName().toString(), a.value().toString());
                    // The flag is needed because a failed conversion need not return 0: an
                    // overflowing number gives infinity, which must not pass for a version.
                    bool ok = false;
                    m_content->version = attribute("version").toDouble(&ok);
                    if (!ok)
                        m_content->version = 0;
                }
                push(Ctx::Canvas);
                return true;
            }
            if (tag == QLatin1String("compTypeInfos")) {
                // Only the first is kept.
                if (m_content->typeInfos.documentElement().isNull()) {
                    QDomElement e = m_content->typeInfos.createElement(tag.toString());
                    copyAttributes(e);
                    m_content->typeInfos.appendChild(e);
                    m_captured.append(e);
                }
                // Pushed for a later "compTypeInfos" as well. m_captured is empty then, so that
                // subtree is walked and checked but not copied.
                push(Ctx::TypeInfos);
                return true;
            }
            break;
        case Ctx::Canvas:
            if (tag == QLatin1String("layers")) {
                push(Ctx::Layers);
                return true;
            }
            break;
        case Ctx::GrLib:
            // A second "grWidgets" fails this test and reaches the check at the bottom, which
            // knows the tag and hands the library over to the tree reader.
            if (tag == QLatin1String("grWidgets") && !m_hasWidgetList) {
                m_hasWidgetList = true;
                push(Ctx::Widgets);
                return true;
            }
            break;
        case Ctx::Widgets:
            if (tag == QLatin1String("grWidget")) {
                // Library widgets get layer -1, since no layer element has advanced the counter.
                startObject();
                push(Ctx::Object);
                return true;
            }
            break;
        case Ctx::Layers:
            if (tag == QLatin1String("layer")) {
                // The counter starts at -1, so the first layer is 0. Empty layers count too: with
                // the second of three empty, objects carry layers 0 and 2.
                ++m_layer;
                push(Ctx::Layer);
                return true;
            }
            break;
        case Ctx::Layer:
            if (tag == QLatin1String("grObject")) {
                startObject();
                push(Ctx::Object);
                return true;
            }
            break;
        case Ctx::Object:
            if (tag == QLatin1String("properties")) {
                push(Ctx::Properties);
                return true;
            }
            if (tag == QLatin1String("valueEvents")) {
                push(Ctx::ValueEvents);
                return true;
            }
            if (tag == QLatin1String("menuActions")) {
                push(Ctx::MenuActions);
                return true;
            }
            if (tag == QLatin1String("contraints")) {
                // A later "contraints" block replaces an earlier one, even when it is empty,
                // whereas repeated "properties" blocks add to each other.
                m_object->constraints.clear();
                push(Ctx::Constraints);
                return true;
            }
            break;
        case Ctx::Properties:
            if (tag == QLatin1String("property")) {
                startProperty();
                push(Ctx::Property);
                return true;
            }
            break;
        case Ctx::Property:
            if (tag == QLatin1String("value")) {
                // Only the first "value" of a property without the attribute
                // gives its value; the others are passed over.
                m_inValue = m_wantValue;
                // Cleared at once so that a second "value" finds it false: the values 1 and 2
                // leave 1, and an empty first one leaves the empty string.
                m_wantValue = false;
                m_valueText.clear();
                push(Ctx::Value);
                return true;
            }
            break;
        case Ctx::Value:
            // characters() takes text directly inside the value alone, so a value with markup in
            // it is left to the tree reader.
            return false;
        case Ctx::ValueEvents:
            if (tag == QLatin1String("valueEvent")) {
                // The event is built up in a member and put into the object at its end tag, once
                // its data source, processor and rules have been read.
                m_event = GxValueEvent();
                m_event.propName = attribute("propName");
                for (const QXmlStreamAttribute& a : attributes()) {
                    if (a.qualifiedName() != QLatin1String("propName"))
                        m_event.attributes.insert(a.qualifiedName().toString(), a.value().toString());
                }
                push(Ctx::ValueEvent);
                return true;
            }
            break;
        case Ctx::ValueEvent:
            if (tag == QLatin1String("dataSource") || tag == QLatin1String("processor")) {
                // Repeated elements of the same tag fill the same hash, so their attributes merge
                // and the later one wins where names meet.
                GxVariantHash& hash = tag == QLatin1String("dataSource") ? m_event.dataSource : m_event.processor;
                for (const QXmlStreamAttribute& a : attributes())
                    hash.insert(a.qualifiedName().toString(), a.value().toString());
                push(Ctx::Leaf);
                return true;
            }
            if (tag == QLatin1String("rules")) {
                push(Ctx::Rules);
                return true;
            }
            break;
        case Ctx::Rules:
            if (tag == QLatin1String("rule")) {
                GxVariantHash rule;
                for (const QXmlStreamAttribute& a : attributes())
                    rule.insert(a.qualifiedName().toString(), a.value().toString());
                // Rule images follow the same path rule as image properties, so a scene does not
                // depend on the current directory.
                const auto it = rule.find(QStringLiteral("image"));
                if (it != rule.end())
                    it.value() = resolvedImagePath(m_app, it.value().toString());
                m_event.rules.append(rule);
                push(Ctx::Leaf);
                return true;
            }
            break;
        case Ctx::MenuActions:
            if (tag == QLatin1String("menuAction")) {
                GxMenuAction action;
                // Just the text "1" means shown; "true" or a missing attribute reads as false.
                action.show = attribute("show") == QLatin1String("1");
                action.compPath = attribute("compPath");
                action.slotName = attribute("slotName");
                action.label = attribute("label");
                action.typeName = attribute("typeName");
                m_object->menuActions.append(action);
                push(Ctx::Leaf);
                return true;
            }
            break;
        case Ctx::Constraints:
            if (tag == QLatin1String("contraint")) {
                // An element with propName "width", min "1" and max "9" becomes the entry "width"
                // with min and max in it. A later element for the same propName replaces the
                // entry.
                QMap<QString, QString> entries;
                for (const QXmlStreamAttribute& a : attributes()) {
                    if (a.qualifiedName() != QLatin1String("propName"))
                        entries.insert(a.qualifiedName().toString(), a.value().toString());
                }
                m_object->constraints.insert(attribute("propName"), entries);
                push(Ctx::Leaf);
                return true;
            }
            break;
        case Ctx::TypeInfos:
            // This holds in a block that is not being copied too, because a search at any depth
            // would find the tag there just the same.
            if (mattersInTypeInfos(tag))
                return false;
            if (!m_captured.isEmpty()) {
                QDomElement e = m_content->typeInfos.createElement(tag.toString());
                copyAttributes(e);
                m_captured.last().appendChild(e);
                m_captured.append(e);
            }
            push(Ctx::TypeInfos);
            return true;
        case Ctx::Leaf:
        case Ctx::Skip:
            break;
        }
        // Anything else is passed over, unless it is a tag that counts at any
        // depth for a tree reader.
        if (mattersAnywhere(tag))
            return false;
        // Pushed although nothing is kept, so that the stack holds one entry per open element and
        // end() pops the matching one.
        push(Ctx::Skip);
        return true;
    }

    // Popping is sound because an end tag is reported only after its start tag, which has pushed a
    // context. The popped context tells which gathered part is now complete.
    void end()
    {
        const Ctx at = top();
        m_stack.pop_back();
        switch (at) {
        case Ctx::Object:
            m_content->objects.push_back(std::move(m_current));
            m_current = GxPageObject();
            // m_object points into m_current, whose contents have just been moved away, so it is
            // cleared until startObject sets it again.
            m_object = nullptr;
            break;
        case Ctx::Value:
            // The text replaces the property's value at the end tag, after the last piece of it
            // has arrived. For a passed-over value the earlier result stays.
            if (m_inValue)
                m_propertyValue = m_valueText;
            m_inValue = false;
            break;
        case Ctx::Property:
            endProperty();
            break;
        case Ctx::ValueEvent:
            m_object->valueEvents.insert(m_event.propName, m_event);
            break;
        case Ctx::TypeInfos:
            // This list shrinks in step with the contexts while copying. It becomes empty when the
            // copied "compTypeInfos" itself closes, and that ends the copying.
            if (!m_captured.isEmpty())
                m_captured.removeLast();
            break;
        default:
            break;
        }
    }

    void characters()
    {
        if (!keptText(m_xml))
            return;
        if (top() == Ctx::Value && m_inValue) {
            // Appended, because one value can arrive in several pieces: "ab" followed by a CDATA
            // section "cd" gives "abcd".
            m_valueText += m_xml.text();
        } else if (top() == Ctx::TypeInfos && !m_captured.isEmpty()) {
            const QString text = m_xml.text().toString();
            m_captured.last().appendChild(m_xml.isCDATA() ? QDomNode(m_content->typeInfos.createCDATASection(text))
                                                          : QDomNode(m_content->typeInfos.createTextNode(text)));
        }
    }

    void copyAttributes(QDomElement& e) const
    {
        for (const QXmlStreamAttribute& a : attributes())
            e.setAttribute(a.qualifiedName().toString(), a.value().toString());
    }

    // Takes an object's own attributes and points m_object at the fresh record. The handlers for
    // its child elements write through that pointer until the end tag moves the record into the
    // content.
    void startObject()
    {
        m_current = GxPageObject();
        m_current.layer = m_layer;
        m_object = &m_current.data;
        m_object->name = attribute("name");
        m_object->label = attribute("label");
        m_object->groupName = attribute("groupName");
        m_object->dataType = attribute("dataType");
        m_object->dataTypeId = attribute("dataTypeId");
        m_object->widgetClass = attribute("widgetClass");
        m_object->userPropertyEnabled = attribute("userPropertyEnabled") == QLatin1String("1");
    }

    void startProperty()
    {
        m_propertyName = attribute("name");
        m_propertyType = attribute("type");
        m_propertyAttributes.clear();
        const QXmlStreamAttributes attributes = m_xml.attributes();
        // The attribute wins by being there, even when empty: value="" gives an empty value and
        // the "value" elements below are passed over.
        m_wantValue = !attributes.hasAttribute(QLatin1String("value"));
        m_propertyValue = m_wantValue ? QString() : attributes.value(QLatin1String("value")).toString();
        for (const QXmlStreamAttribute& a : attributes) {
            const QStringView name = a.qualifiedName();
            // The name and value have places of their own. The rest is kept, "type" included, as
            // are "editorClass", "slotName" and "typeName", which the binding code looks up later.
            if (name != QLatin1String("name") && name != QLatin1String("value"))
                m_propertyAttributes.insert(name.toString(), a.value().toString());
        }
    }

    void endProperty()
    {
        // A repeated property is listed again, so this list keeps document order and duplicates;
        // bindingPaths skips the repeats.
        m_object->propertyNames.append(m_propertyName);
        // Done at the end tag because the path may come from the attribute or from a "value"
        // element, and both are settled by now.
        if (m_propertyName == QLatin1String("image") || m_propertyType == QLatin1String("@Image"))
            m_propertyValue = resolvedImagePath(m_app, m_propertyValue);
        m_object->properties.insert(m_propertyName, m_propertyValue);
        // No entry is made for a property without further attributes. rebaseBindingPaths keeps to
        // this rule by erasing an entry that it has emptied.
        if (!m_propertyAttributes.isEmpty())
            m_object->propertyAttributes.insert(m_propertyName, m_propertyAttributes);
        m_wantValue = false;
    }

    QXmlStreamReader m_xml;
    // A reference, so the folder must outlive the reader; the callers below declare it before the
    // reader in the same function.
    const QDir& m_app;
    const bool m_library;
    bool m_hasWidgetList = false;
    GxPageContent* m_content = nullptr;
    // One context per open element, the innermost last.
    std::vector<Ctx> m_stack;
    bool m_isPage = false;
    int m_canvases = 0;
    int m_layer = -1;
    GxPageObject m_current;
    // Set between an object's start and end tags and null outside them. The contexts below Object
    // rely on it without a check.
    GxWidgetData* m_object = nullptr;
    QString m_propertyName;
    QString m_propertyType;
    QString m_propertyValue;
    QHash<QString, QString> m_propertyAttributes;
    // True while the open property has neither a "value" attribute nor a "value" element so far.
    bool m_wantValue = false;
    // True inside the one "value" element whose text counts.
    bool m_inValue = false;
    QString m_valueText;
    GxValueEvent m_event;
    // The open elements of the copy of the type information (empty: not
    // copying).
    QList<QDomElement> m_captured;
};

} // namespace

GxPageContent GxPageReader::read(const QString& text, const QString& appPath)
{
    const QDir app(QDir(appPath).absolutePath());
    GxPageContent content;
    OnePassReader reader(text, app);
    if (reader.read(content))
        return content;
    // What the first pass gathered is dropped, and the tree reader starts again from the text with
    // a fresh content.
    return readByTree(text, appPath);
}

// On success the widget types are in content->objects. On failure the content is left freshly
// reset without an error message, and the caller is expected to read the library another way. The
// content pointer must not be null.
bool GxPageReader::readLibrary(const QString& text, const QString& appPath, GxPageContent* content)
{
    const QDir app(QDir(appPath).absolutePath());
    *content = GxPageContent();
    OnePassReader reader(text, app, true);
    if (reader.read(*content))
        return true;
    *content = GxPageContent();
    return false;
}

GxPageContent GxPageReader::readFile(const QString& path, const QString& appPath)
{
    GxPageContent content;
    // Tested before opening, so that a missing file or a folder gets a message of its own rather
    // than an open error.
    if (!QFileInfo(path).isFile()) {
        content.error = QStringLiteral("no page file: %1").arg(path);
        return content;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        content.error = QStringLiteral("failed to open page file: %1 errors: %2").arg(path, file.errorString());
        return content;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading fails midway, so without this test a truncated
    // page would be parsed as if it were complete.
    if (file.error() != QFileDevice::NoError) {
        content.error = QStringLiteral("failed to read page file: %1 errors: %2").arg(path, file.errorString());
        return content;
    }
    // The bytes are decoded as UTF-8 whatever encoding the XML declaration names, since the
    // readers are given text that is already decoded.
    return read(QString::fromUtf8(bytes), appPath);
}

// Finds canvases, layers and objects at any depth, where the one-pass reader expects them in fixed
// places. For a page that both can read, the results should agree, so a change to the numbering,
// the version or the canvas rule belongs in both.
GxPageContent GxPageReader::readByTree(const QString& text, const QString& appPath)
{
    const QDir app(QDir(appPath).absolutePath());
    GxPageContent content;
    content.readByTree = true;
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    // The false turns namespace processing off, as in the one-pass reader, so tag and attribute
    // names compare alike.
    if (!doc.setContent(text, false, &message, &line, &column)) {
        content.error = QStringLiteral("parse error at line %1, column %2: %3")
            .arg(QString::number(line), QString::number(column), message);
        return content;
    }
    if (doc.documentElement().tagName() != QLatin1String("grDoc")) {
        content.error = QStringLiteral("invalid gx composite data format");
        return content;
    }
    const QList<QDomElement> canvases = gxDescendants(doc, QStringLiteral("canvas"));
    if (!canvases.isEmpty()) {
        const QDomElement first = canvases.first();
        content.canvasPos = QPoint(qRound(first.attribute(QStringLiteral("x")).toDouble()),
                                   qRound(first.attribute(QStringLiteral("y")).toDouble()));
    }
    if (canvases.size() == 1) {
        const QDomElement canvas = canvases.first();
        content.hasCanvas = true;
        const QDomNamedNodeMap map = canvas.attributes();
        for (int i = 0; i < map.count(); ++i) {
            const QDomAttr attr = map.item(i).toAttr();
            content.canvasAttributes.insert(attr.name(), attr.value());
        }
        bool ok = false;
        content.version = canvas.attribute(QStringLiteral("version")).toDouble(&ok);
        if (!ok)
            content.version = 0;
    }
    const QDomElement infos = doc.documentElement().firstChildElement(QStringLiteral("compTypeInfos"));
    // A node belongs to its document, so it is imported as a deep copy before it is attached to
    // the content's own document.
    if (!infos.isNull())
        content.typeInfos.appendChild(content.typeInfos.importNode(infos, true));
    const QList<QDomElement> layers = gxDescendants(doc, QStringLiteral("layer"));
    for (int l = 0; l < layers.size(); ++l) {
        const QList<QDomElement> objects = gxDescendants(layers.at(l), QStringLiteral("grObject"));
        for (const QDomElement& object : objects) {
            // The parser hands over ownership of the record. Its contents are moved into the page
            // object and the emptied record is freed at the end of the turn.
            std::unique_ptr<GxWidgetData> data(GxLibDB::parseWidgetData(object, app));
            GxPageObject o;
            o.layer = l;
            o.data = std::move(*data);
            content.objects.push_back(std::move(o));
        }
    }
    content.ok = true;
    return content;
}

// ---- GxContentBindings

namespace {

const QString kCompPath = QStringLiteral("compPath");
const QString kCompSlotPath = QStringLiteral("compSlotPath");
const QString kSlotName = QStringLiteral("slotName");
const QString kTypeName = QStringLiteral("typeName");

// An action is known by the property name "clickAction" or by the attribute editorClass
// "actionEditor". A property without attributes yields an empty text here and so does not match.
bool isActionBinding(const QString& name, const GxWidgetData& data)
{
    return name == QLatin1String("clickAction")
        || data.propertyAttributes.value(name).value(QStringLiteral("editorClass")) == QLatin1String("actionEditor");
}

// One binding moved onto the new base as GxDoc moves an element's: kept
// (true) when the device has it, else its path, slot and type dropped.
bool rebaseBinding(ISedonaData* data, QString& value, QString* slotName, QString* typeName, const QString& newBase,
                   const QString& oldBase)
{
    // The device is asked for before the empty path, so without one even an empty binding counts
    // as not kept. That is what removes all menu actions in that case.
    if (!data)
        return false;
    if (value.isEmpty())
        return true;
    IComponent* component = nullptr;
    const QString path = GxDoc::rebasedBindingPath(data, value, slotName ? *slotName : QString(), newBase, oldBase,
                                                   &component);
    if (!path.isEmpty()) {
        // The recorded type follows the component that was found; without one the caller's type
        // name stays as it was.
        if (component && typeName && component->componentType())
            *typeName = component->componentType()->qualifiedName();
        value = path;
        return true;
    }
    value.clear();
    return false;
}

// The same for the attributes of a data source or processor.
void rebaseHash(ISedonaData* data, GxVariantHash& hash, const QString& key, const QString& newBase,
                const QString& oldBase)
{
    QString value = hash.value(key).toString();
    QString slotName = hash.value(kSlotName).toString();
    QString typeName;
    const bool hasType = hash.contains(kTypeName);
    // Without a device to look it up in, a binding stays as it is.
    if (!data || value.isEmpty())
        return;
    if (rebaseBinding(data, value, &slotName, &typeName, newBase, oldBase)) {
        // A type is refreshed where one was recorded before, but not added to a binding that had
        // none.
        if (hasType && !typeName.isEmpty())
            hash.insert(kTypeName, typeName);
        hash.insert(key, value);
        return;
    }
    // Other attributes stay. If these three were the only ones, the hash ends up empty and
    // hasEventBindings no longer counts it as a data source.
    hash.remove(kSlotName);
    hash.remove(kTypeName);
    hash.remove(key);
}

} // namespace

// One attribute in a data source is enough, even when it has no "compPath".
bool GxContentBindings::hasEventBindings(const GxPageContent& content)
{
    for (const GxPageObject& object : content.objects) {
        for (const GxValueEvent& event : object.data.valueEvents) {
            if (!event.dataSource.isEmpty())
                return true;
        }
    }
    return false;
}

QString GxContentBindings::baseBindingPath(const GxPageContent& content)
{
    // Without exactly one canvas there is no base, and the result is empty.
    return content.hasCanvas ? content.canvasAttributes.value(QStringLiteral("baseBindingPath")) : QString();
}

// Goes over the page four times, so paths come grouped by kind: data sources of all objects, then
// menu actions, processors and action properties. Empty paths are left out, but a path used twice
// is listed twice.
QStringList GxContentBindings::bindingPaths(const GxPageContent& content)
{
    QStringList paths;
    auto add = [&paths](const QString& value) {
        if (!value.isEmpty())
            paths.append(value);
    };
    for (const GxPageObject& object : content.objects) {
        for (const GxValueEvent& event : object.data.valueEvents)
            add(event.dataSource.value(kCompPath).toString());
    }
    for (const GxPageObject& object : content.objects) {
        for (const GxMenuAction& action : object.data.menuActions)
            add(action.compPath);
    }
    for (const GxPageObject& object : content.objects) {
        for (const GxValueEvent& event : object.data.valueEvents)
            add(event.processor.value(kCompSlotPath).toString());
    }
    for (const GxPageObject& object : content.objects) {
        // Started afresh for each object, as a name repeats within one object when its property
        // was written twice.
        QSet<QString> seen;
        for (const QString& name : object.data.propertyNames) {
            if (!seen.contains(name) && isActionBinding(name, object.data))
                add(object.data.properties.value(name).toString());
            seen.insert(name);
        }
    }
    return paths;
}

// Without a device, data sources, processors and action properties stay as they are, while menu
// actions are removed. The canvas's "baseBindingPath" is read as the old base but not updated
// here.
void GxContentBindings::rebaseBindingPaths(GxPageContent& content, const QString& newBase, ISedonaData* data)
{
    const QString oldBase = baseBindingPath(content);
    for (GxPageObject& object : content.objects) {
        GxWidgetData& d = object.data;
        for (GxValueEvent& event : d.valueEvents) {
            rebaseHash(data, event.dataSource, kCompPath, newBase, oldBase);
            rebaseHash(data, event.processor, kCompSlotPath, newBase, oldBase);
        }
        // A menu action the device lacks goes (so do all without a device).
        for (auto it = d.menuActions.begin(); it != d.menuActions.end();) {
            if (rebaseBinding(data, it->compPath, &it->slotName, &it->typeName, newBase, oldBase))
                ++it;
            else
                it = d.menuActions.erase(it);
        }
        // Values are changed in place and no property is added or removed, which keeps the
        // iterator valid.
        for (auto it = d.properties.begin(); it != d.properties.end(); ++it) {
            if (!data || !isActionBinding(it.key(), d))
                continue;
            QString value = it.value().toString();
            if (value.isEmpty())
                continue;
            auto attributes = d.propertyAttributes.find(it.key());
            QString slotName = attributes != d.propertyAttributes.end() ? attributes->value(kSlotName) : QString();
            QString typeName;
            if (rebaseBinding(data, value, &slotName, &typeName, newBase, oldBase)) {
                if (attributes != d.propertyAttributes.end() && attributes->contains(kTypeName) && !typeName.isEmpty())
                    attributes->insert(kTypeName, typeName);
                it.value() = value;
                continue;
            }
            // The property stays with an empty value instead of being removed, so propertyNames
            // still matches the properties.
            it.value() = QString();
            if (attributes != d.propertyAttributes.end()) {
                attributes->remove(kSlotName);
                attributes->remove(kTypeName);
                if (attributes->isEmpty())
                    d.propertyAttributes.erase(attributes);
            }
        }
    }
}

// ---- GxPageBuilder

GxPageBuilder::GxPageBuilder(std::shared_ptr<GxPageContent> content)
    : m_content(std::move(content))
{
}

// False until the first slice has begun, since even a page without objects has a canvas to set up.
bool GxPageBuilder::isDone() const
{
    return m_started && (!m_content || m_next >= m_content->objects.size());
}

namespace {

// What an object goes through on its way into a scene: the paths of a page
// of the earlier form upgraded, and its group renamed to a fresh name, one
// per group and layer that never meets a group of the scene.
void prepareObject(GxWidgetData& data, int layer, bool oldForm, int& currentLayer, QHash<QString, QString>& groups,
                   QSet<QString>& usedGroups)
{
    // The name map covers one layer at a time, so objects must arrive ordered by layer. Three
    // objects of group "g1" in layer 0 share one fresh name, and "g1" in layer 1 gets another.
    if (layer != currentLayer) {
        groups.clear();
        currentLayer = layer;
    }
    if (oldForm) {
        for (GxValueEvent& event : data.valueEvents) {
            const QString path = event.dataSource.value(QStringLiteral("compPath")).toString();
            // The test keeps insert from adding an empty "compPath" to a data source that had
            // none, which would make it look bound.
            if (!path.isEmpty())
                event.dataSource.insert(QStringLiteral("compPath"), GxDoc::upgradePath(path));
        }
        for (GxMenuAction& action : data.menuActions)
            action.compPath = GxDoc::upgradePath(action.compPath);
    }
    if (!data.groupName.isEmpty()) {
        if (!groups.contains(data.groupName))
            groups.insert(data.groupName, GxDoc::freshGroupName(usedGroups));
        data.groupName = groups.value(data.groupName);
    }
}

QPoint objectPos(const GxWidgetData& data)
{
    return GxValues::textToRect(data.properties.value(QStringLiteral("rect")).toString()).topLeft();
}

QSet<QString> sceneGroups(IGraphicScene* scene)
{
    QSet<QString> used;
    const QStringList names = scene->groupNames(false);
    for (const QString& g : names)
        used.insert(g);
    return used;
}

// On the first call of a build or a copy: the page's canvas, and the groups
// the scene already has.
void beginPlacing(IGraphicScene* scene, const GxPageContent& content, bool& started, QSet<QString>& usedGroups)
{
    // Later slices stop here, so the canvas is not set up again over objects already placed, and
    // the group names gathered so far are kept.
    if (started)
        return;
    started = true;
    if (content.hasCanvas)
        scene->initCanvas(content.canvasAttributes);
    usedGroups = sceneGroups(scene);
}

} // namespace

// Places objects until the page is finished (true) or the budget is used up (false); after false,
// call again with the same scene. A negative budget means no limit, and 0 places one object per
// call. The objects are prepared in place and emptied afterwards, so this content cannot be placed
// a second time.
bool GxPageBuilder::build(IGraphicScene* scene, int budgetMs)
{
    if (!scene || !m_content)
        return true;
    QElapsedTimer clock;
    clock.start();
    beginPlacing(scene, *m_content, m_started, m_usedGroups);
    const bool oldForm = !m_content->hasCanvas || m_content->version == 0;
    std::vector<GxPageObject>& objects = m_content->objects;
    bool first = true;
    while (m_next < objects.size()) {
        // The first object of a call goes ahead whatever the clock says, so that each call makes
        // progress even with a tiny budget.
        if (!first && budgetMs >= 0 && clock.elapsed() >= budgetMs)
            return false;
        first = false;
        GxPageObject& object = objects[m_next++];
        GxWidgetData& data = object.data;
        prepareObject(data, object.layer, oldForm, m_layer, m_groups, m_usedGroups);
        scene->createGxObject(&data, objectPos(data));
        // The scene's widget keeps its own copy.
        data = GxWidgetData();
    }
    return true;
}

QStringList GxPageBuilder::addCopies(const GxPageContent& content, IGraphicScene* scene, const QPoint& offset,
                                     const QStringList& names)
{
    // The copier only reads the content, which outlives it here.
    GxPageCopier copier(std::shared_ptr<const GxPageContent>(&content, [](const GxPageContent*) {}), offset, names);
    copier.copy(scene, QDeadlineTimer(QDeadlineTimer::Forever));
    return copier.given();
}

GxPageCopier::GxPageCopier(std::shared_ptr<const GxPageContent> content, const QPoint& offset, QStringList names)
    : m_content(std::move(content))
    , m_offset(offset)
    , m_names(std::move(names))
{
    if (m_content)
        m_given.reserve(int(m_content->objects.size()));
}

// Works like build, but on a copy of each object, so one content can serve several copiers. With
// atMost 5 and 12 objects, the calls place 5, 5 and 2 and return false, false and true; with
// atMost 0 or less the deadline decides.
bool GxPageCopier::copy(IGraphicScene* scene, const QDeadlineTimer& deadline, int atMost)
{
    if (!scene || !m_content)
        return true;
    beginPlacing(scene, *m_content, m_started, m_usedGroups);
    const bool oldForm = !m_content->hasCanvas || m_content->version == 0;
    int made = 0;
    while (m_next < m_content->objects.size()) {
        // A slice of a set size ends by count alone, whatever the clock says.
        if (made > 0 && (atMost > 0 ? made >= atMost : deadline.hasExpired()))
            return false;
        ++made;
        const GxPageObject& object = m_content->objects[m_next++];
        GxWidgetData data = object.data;
        // One entry is added to m_given per object, so its size is the index of this object. With
        // three objects and the names "a" and "b", the third keeps its own name.
        if (m_given.size() < m_names.size())
            data.name = m_names.at(m_given.size());
        prepareObject(data, object.layer, oldForm, m_layer, m_groups, m_usedGroups);
        // The offset shifts the position passed to the scene, while the "rect" property in the
        // data keeps its old text. What the scene returns is recorded, not the name that was asked
        // for.
        m_given.append(scene->createGxObject(&data, objectPos(data) + m_offset));
    }
    return true;
}
