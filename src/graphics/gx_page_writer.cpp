#include "gx_page_writer.h"

#include "gx_values.h"
#include "widgets/gx_dynamic_web_widget.h"
#include "widgets/gx_widget.h"

#include "app_paths.h"
#include "logger.h"

#include <QColor>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QRect>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

QString flagText(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

QString shortestNumber(double d)
{
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Attribute text as the document tree escapes it.
void appendEscaped(QString& out, const QString& text)
{
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    qsizetype start = 0;
    auto flush = [&](qsizetype cur, QLatin1String replacement) {
        out.append(data + start, cur - start);
        out.append(replacement);
        start = cur + 1;
    };
    for (qsizetype cur = 0; cur < size; ++cur) {
        switch (data[cur].unicode()) {
        case u'<':
            flush(cur, QLatin1String("&lt;"));
            break;
        case u'"':
            flush(cur, QLatin1String("&quot;"));
            break;
        case u'&':
            flush(cur, QLatin1String("&amp;"));
            break;
        case u'>':
            if (cur >= 2 && data[cur - 1] == u']' && data[cur - 2] == u']')
                flush(cur, QLatin1String("&gt;"));
            break;
        case u'\r':
            flush(cur, QLatin1String("&#xd;"));
            break;
        case u'\n':
            flush(cur, QLatin1String("&#xa;"));
            break;
        case u'\t':
            flush(cur, QLatin1String("&#x9;"));
            break;
        default:
            break;
        }
    }
    out.append(data + start, size - start);
}

// Writes elements as the document tree does with an indent of 1: one
// element a line, indented by its depth, "<x/>" when it has no children.
// Setting an attribute again replaces its value in its first place.
class TreeLikeWriter
{
public:
    explicit TreeLikeWriter(QString& out)
        : m_out(out)
    {
    }

    void begin(const QString& tag)
    {
        openParent();
        m_out.append(QString(int(m_tags.size()), QLatin1Char(' ')));
        m_out.append(QLatin1Char('<'));
        m_out.append(tag);
        m_tags.push_back(tag);
        m_pending = true;
        m_attributes.clear();
    }

    void attribute(const QString& name, const QString& value)
    {
        for (auto& a : m_attributes) {
            if (a.first == name) {
                a.second = value;
                return;
            }
        }
        m_attributes.emplace_back(name, value);
    }

    void end()
    {
        if (m_pending) {
            writeAttributes();
            m_out.append(QLatin1String("/>\n"));
            m_pending = false;
        } else {
            m_out.append(QString(int(m_tags.size()) - 1, QLatin1Char(' ')));
            m_out.append(QLatin1String("</"));
            m_out.append(m_tags.back());
            m_out.append(QLatin1String(">\n"));
        }
        m_tags.pop_back();
    }

    // Text already written at the right depth, as a child of the open element.
    void raw(const QString& text)
    {
        openParent();
        m_out.append(text);
    }

    int depth() const { return int(m_tags.size()); }

private:
    void openParent()
    {
        if (!m_pending)
            return;
        writeAttributes();
        m_out.append(QLatin1String(">\n"));
        m_pending = false;
    }

    void writeAttributes()
    {
        for (const auto& a : m_attributes) {
            m_out.append(QLatin1Char(' '));
            m_out.append(a.first);
            m_out.append(QLatin1String("=\""));
            appendEscaped(m_out, a.second);
            m_out.append(QLatin1Char('"'));
        }
    }

    QString& m_out;
    std::vector<QString> m_tags;
    std::vector<std::pair<QString, QString>> m_attributes;
    bool m_pending = false;
};

template<typename Hash>
QList<typename Hash::key_type> keysByName(const Hash& hash)
{
    QList<typename Hash::key_type> keys = hash.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

// GxDoc::setAttribute: the types an event's or rule's entry may have.
void writeVariantAttribute(TreeLikeWriter& w, const QString& name, const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        w.attribute(name, value.toString());
        break;
    case QMetaType::Bool:
        w.attribute(name, flagText(value.toBool()));
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        w.attribute(name, value.toString());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        w.attribute(name, shortestNumber(value.toDouble()));
        break;
    case QMetaType::QRect:
        w.attribute(name, GxValues::rectToText(value.toRect()));
        break;
    case QMetaType::QFont:
        w.attribute(name, GxValues::fontToText(value.value<QFont>()));
        break;
    default:
        LOG_ERROR() << "attribute '" << name << "' data type " << value.typeName() << " is not supoorted yet";
        break;
    }
}

// GxDoc::setImageAttribute.
void writeImageAttribute(TreeLikeWriter& w, const QString& path)
{
    if (!path.isEmpty()) {
        const QFileInfo info(absolutePathFromApp(path));
        const QDir animations(info.dir().filePath(QStringLiteral("_pngAnimations")));
        if (animations.exists()) {
            const QStringList frames =
                animations.entryList({QStringLiteral("%1_f*.png").arg(info.baseName())}, QDir::Files,
                                     QDir::Name | QDir::IgnoreCase);
            if (!frames.isEmpty())
                w.attribute(QStringLiteral("pngAnimation"),
                            GxValues::imagePathForWrite(animations.filePath(frames.first())));
        }
    }
    w.attribute(QStringLiteral("image"), GxValues::imagePathForWrite(path));
}

// GxDoc::buildPropertyNode.
void writeProperty(TreeLikeWriter& w, const QString& name, const QVariant& value, const QHash<QString, QString>& attributes)
{
    static const QString kValue = QStringLiteral("value");
    w.begin(QStringLiteral("property"));
    w.attribute(QStringLiteral("name"), name);
    QString typeName;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        w.attribute(kValue, flagText(value.toBool()));
        typeName = QStringLiteral("bool");
        break;
    case QMetaType::Int:
        w.attribute(kValue, QString::number(value.toInt()));
        typeName = QStringLiteral("int");
        break;
    case QMetaType::UInt:
        w.attribute(kValue, QString::number(value.toUInt()));
        typeName = QStringLiteral("uint");
        break;
    case QMetaType::LongLong:
        w.attribute(kValue, QString::number(value.toLongLong()));
        typeName = QStringLiteral("qlonglong");
        break;
    case QMetaType::ULongLong:
        w.attribute(kValue, QString::number(value.toULongLong()));
        typeName = QStringLiteral("qulonglong");
        break;
    case QMetaType::Double:
        w.attribute(kValue, shortestNumber(value.toDouble()));
        typeName = QStringLiteral("double");
        break;
    case QMetaType::QString: {
        QString text = value.toString();
        if (name == QLatin1String("image") || attributes.value(QStringLiteral("type")) == QLatin1String("@Image"))
            text = GxValues::imagePathForWrite(text);
        w.attribute(kValue, text);
        typeName = QStringLiteral("QString");
        break;
    }
    case QMetaType::QRect:
        w.attribute(kValue, GxValues::rectToText(value.toRect()));
        typeName = QStringLiteral("QRect");
        break;
    case QMetaType::QFont:
        w.attribute(kValue, GxValues::fontToText(value.value<QFont>()));
        typeName = QStringLiteral("QFont");
        break;
    case QMetaType::QColor:
        w.attribute(kValue, GxValues::colorToText(value.value<QColor>()));
        typeName = QStringLiteral("QColor");
        break;
    default:
        typeName = value.isValid() ? QString::fromLatin1(value.typeName()) : QString();
        LOG_ERROR() << "unsupported property(" << name << ") data type:" << typeName;
        break;
    }
    w.attribute(QStringLiteral("type"), typeName);
    for (const QString& key : keysByName(attributes))
        w.attribute(key, attributes.value(key));
    w.end();
}

// GxDoc::buildGrObjectNode.
void writeGrObject(TreeLikeWriter& w, const GxWidget* widget)
{
    const GxWidgetData* data = widget->widgetData();
    w.begin(QStringLiteral("grObject"));
    w.attribute(QStringLiteral("name"), data->name);
    w.attribute(QStringLiteral("label"), data->label);
    w.attribute(QStringLiteral("dataTypeId"), data->dataTypeId);
    w.attribute(QStringLiteral("dataType"), data->dataType);
    w.attribute(QStringLiteral("widgetClass"), data->widgetClass);
    w.attribute(QStringLiteral("userPropertyEnabled"), flagText(data->userPropertyEnabled));
    w.attribute(QStringLiteral("groupName"), data->groupName);

    w.begin(QStringLiteral("properties"));
    QSet<QString> written;
    const QStringList names = widget->propertyNames(true);
    const QStringList pseudo = widget->pseudoProperties();
    const auto* dynamic = qobject_cast<const GxDynamicWebWidget*>(widget);
    for (const QString& name : names) {
        written.insert(name);
        if (pseudo.contains(name))
            continue;
        const QVariant value = dynamic && dynamic->isUnset(name) ? QVariant(QString())
                                                                 : widget->property(name.toLatin1().constData());
        QHash<QString, QString> attributes = data->propertyAttributes.value(name);
        const QRect area = widget->propertyRect(name);
        if (area.isValid())
            attributes.insert(QStringLiteral("_rect"), GxValues::rectToText(area));
        writeProperty(w, name, value, attributes);
    }
    for (auto it = data->properties.cbegin(); it != data->properties.cend(); ++it) {
        if (written.contains(it.key()))
            continue;
        writeProperty(w, it.key(), it.value(), data->propertyAttributes.value(it.key()));
    }
    w.end();

    w.begin(QStringLiteral("contraints"));
    QStringList constraintNames = data->constraints.keys();
    constraintNames.sort();
    for (const QString& propName : qAsConst(constraintNames)) {
        w.begin(QStringLiteral("contraint"));
        w.attribute(QStringLiteral("propName"), propName);
        const QMap<QString, QString> entries = data->constraints.value(propName);
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            w.attribute(it.key(), it.value());
        w.end();
    }
    w.end();

    w.begin(QStringLiteral("valueEvents"));
    for (auto it = data->valueEvents.cbegin(); it != data->valueEvents.cend(); ++it) {
        const GxValueEvent& event = it.value();
        if (event.propName.isEmpty())
            continue;
        w.begin(QStringLiteral("valueEvent"));
        w.attribute(QStringLiteral("propName"), event.propName);
        for (const QString& key : keysByName(event.attributes))
            w.attribute(key, event.attributes.value(key));
        w.begin(QStringLiteral("dataSource"));
        for (const QString& key : keysByName(event.dataSource))
            writeVariantAttribute(w, key, event.dataSource.value(key));
        w.end();
        w.begin(QStringLiteral("processor"));
        for (const QString& key : keysByName(event.processor))
            writeVariantAttribute(w, key, event.processor.value(key));
        w.end();
        w.begin(QStringLiteral("rules"));
        for (const GxVariantHash& rule : event.rules) {
            w.begin(QStringLiteral("rule"));
            for (const QString& key : keysByName(rule)) {
                if (key == QLatin1String("image"))
                    writeImageAttribute(w, rule.value(key).toString());
                else
                    writeVariantAttribute(w, key, rule.value(key));
            }
            w.end();
        }
        w.end();
        w.end();
    }
    w.end();

    w.begin(QStringLiteral("menuActions"));
    for (const GxMenuAction& action : data->menuActions) {
        w.begin(QStringLiteral("menuAction"));
        w.attribute(QStringLiteral("actionType"), QStringLiteral("slot"));
        w.attribute(QStringLiteral("show"), flagText(action.show));
        w.attribute(QStringLiteral("compPath"), action.compPath);
        w.attribute(QStringLiteral("slotName"), action.slotName);
        w.attribute(QStringLiteral("typeName"), action.typeName);
        w.attribute(QStringLiteral("label"), action.label);
        w.end();
    }
    w.end();
    w.end();
}

} // namespace

QString GxPageWriter::pageText(const QList<GxWidget*>& widgets, QMap<QString, QString> canvasAttributes,
                               const QDomElement& typeInfos)
{
    QString out;
    // About 1.5 kB a widget as the editor writes them.
    out.reserve(1024 + widgets.size() * 1536);
    TreeLikeWriter w(out);
    w.begin(QStringLiteral("grDoc"));
    canvasAttributes.insert(QStringLiteral("version"), QStringLiteral("1"));
    w.begin(QStringLiteral("canvas"));
    for (auto it = canvasAttributes.cbegin(); it != canvasAttributes.cend(); ++it)
        w.attribute(it.key(), it.value());
    w.begin(QStringLiteral("layers"));
    w.begin(QStringLiteral("layer"));
    for (const GxWidget* widget : widgets) {
        if (widget)
            writeGrObject(w, widget);
    }
    w.end();
    w.end();
    w.end();
    if (!typeInfos.isNull())
        w.raw(elementText(typeInfos, w.depth()));
    w.end();
    return out;
}

QString GxPageWriter::elementText(const QDomElement& element, int depth)
{
    // The element under as many wrapping elements as its depth: the tree
    // writes it at that depth; the wrappers' lines are cut off again.
    QDomDocument doc;
    const QDomNode copy = doc.importNode(element, true);
    QDomNode parent = doc;
    QString head;
    QString tail;
    for (int d = 0; d < depth; ++d) {
        QDomElement wrapper = doc.createElement(QStringLiteral("w"));
        parent.appendChild(wrapper);
        parent = wrapper;
        head += QString(d, QLatin1Char(' ')) + QStringLiteral("<w>\n");
        tail.prepend(QString(d, QLatin1Char(' ')) + QStringLiteral("</w>\n"));
    }
    parent.appendChild(copy);
    const QString text = doc.toString(1);
    if (!text.startsWith(head) || !text.endsWith(tail))
        return text;
    return text.mid(head.size(), text.size() - head.size() - tail.size());
}
