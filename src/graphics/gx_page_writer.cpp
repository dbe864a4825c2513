#include "gx_page_writer.h"

#include "gx_values.h"
#include "widgets/gx_dynamic_web_widget.h"
#include "widgets/gx_widget.h"

#include "app_paths.h"
#include "logger.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QPointer>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QRect>
#include <QSet>
#include <QThreadPool>
#include <QVarLengthArray>
#include <QVariant>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <deque>
#include <memory>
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
    // Elements at the depth given, under a parent already open.
    explicit TreeLikeWriter(QString& out, int depth = 0)
        : m_out(out)
        , m_base(depth)
    {
    }

    void begin(const QString& tag)
    {
        openParent();
        indent(depth());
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
            indent(depth() - 1);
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

    int depth() const { return m_base + int(m_tags.size()); }

private:
    void indent(int n)
    {
        static const QString spaces(64, QLatin1Char(' '));
        for (; n > 0; n -= int(spaces.size()))
            m_out.append(spaces.constData(), std::min<qsizetype>(n, spaces.size()));
    }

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
    int m_base = 0;
    bool m_pending = false;
};

// The entries of a hash in the order of their keys.
template<typename Hash>
QVarLengthArray<typename Hash::const_iterator, 16> byName(const Hash& hash)
{
    QVarLengthArray<typename Hash::const_iterator, 16> entries;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        entries.append(it);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
    return entries;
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

// What the page gives an image path: the frame of its animation, if any,
// and the path itself as written. Found on the calling thread: a path may
// import the image into the application folder.
struct ImageText
{
    QString animation;
    QString image;
};

ImageText imageText(const QString& path)
{
    ImageText result;
    if (!path.isEmpty()) {
        const QFileInfo info(absolutePathFromApp(path));
        const QDir animations(info.dir().filePath(QStringLiteral("_pngAnimations")));
        if (animations.exists()) {
            const QStringList frames =
                animations.entryList({QStringLiteral("%1_f*.png").arg(info.baseName())}, QDir::Files,
                                     QDir::Name | QDir::IgnoreCase);
            if (!frames.isEmpty())
                result.animation = GxValues::imagePathForWrite(animations.filePath(frames.first()));
        }
    }
    result.image = GxValues::imagePathForWrite(path);
    return result;
}

// One property as it is written: its value read from the widget, its
// attributes with the area the widget gives it.
struct PropertyRecord
{
    QString name;
    QVariant value;
    QHash<QString, QString> attributes;
    // The area the widget gives the property, written as its "_rect"
    // attribute when valid.
    QRect area;
};

// A widget as it is written, taken on the thread the widget lives on: a copy
// of its definition (implicitly shared, so cheap), the properties read from
// it and the texts of the images its rules name. Writing it touches no
// widget, so it can be done on any thread.
struct ObjectRecord
{
    GxWidgetData data;
    std::vector<PropertyRecord> properties;
    QHash<QString, ImageText> ruleImages;
};

// Image paths are written once a page: a path outside the application
// folder is imported on its first write.
class ImageTexts
{
public:
    const ImageText& text(const QString& path)
    {
        auto it = m_texts.constFind(path);
        if (it == m_texts.cend())
            it = m_texts.insert(path, imageText(path));
        return *it;
    }

private:
    QHash<QString, ImageText> m_texts;
};

bool isImageProperty(const QString& name, const QVariant& value, const QHash<QString, QString>& attributes)
{
    return value.metaType().id() == QMetaType::QString
        && (name == QLatin1String("image") || attributes.value(QStringLiteral("type")) == QLatin1String("@Image"));
}

// GxDoc::buildGrObjectNode, the part that asks the widget.
ObjectRecord objectRecord(const GxWidget* widget, ImageTexts& images)
{
    ObjectRecord record;
    const GxWidgetData* data = widget->widgetData();
    record.data = *data;
    const QStringList names = widget->propertyNames(true);
    const QStringList pseudo = widget->pseudoProperties();
    const auto* dynamic = qobject_cast<const GxDynamicWebWidget*>(widget);
    record.properties.reserve(size_t(names.size()));
    for (const QString& name : names) {
        if (pseudo.contains(name))
            continue;
        PropertyRecord property;
        property.name = name;
        property.value = dynamic && dynamic->isUnset(name) ? QVariant(QString())
                                                           : widget->property(name.toLatin1().constData());
        property.attributes = data->propertyAttributes.value(name);
        property.area = widget->propertyRect(name);
        record.properties.push_back(std::move(property));
    }
    for (auto it = data->properties.cbegin(); it != data->properties.cend(); ++it) {
        if (!names.contains(it.key()))
            record.properties.push_back({it.key(), it.value(), data->propertyAttributes.value(it.key()), QRect()});
    }
    for (PropertyRecord& property : record.properties) {
        if (isImageProperty(property.name, property.value, property.attributes))
            property.value = images.text(property.value.toString()).image;
    }
    for (auto it = data->valueEvents.cbegin(); it != data->valueEvents.cend(); ++it) {
        if (it->propName.isEmpty())
            continue;
        for (const GxVariantHash& rule : it->rules) {
            const auto image = rule.constFind(QStringLiteral("image"));
            if (image != rule.cend()) {
                const QString path = image->toString();
                record.ruleImages.insert(path, images.text(path));
            }
        }
    }
    return record;
}

// GxDoc::buildPropertyNode; an image path is already written as the page
// gives it.
void writeProperty(TreeLikeWriter& w, const PropertyRecord& property)
{
    static const QString kValue = QStringLiteral("value");
    const QVariant& value = property.value;
    w.begin(QStringLiteral("property"));
    w.attribute(QStringLiteral("name"), property.name);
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
    case QMetaType::QString:
        w.attribute(kValue, value.toString());
        typeName = QStringLiteral("QString");
        break;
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
        LOG_ERROR() << "unsupported property(" << property.name << ") data type:" << typeName;
        break;
    }
    w.attribute(QStringLiteral("type"), typeName);
    // The area goes among the attributes by its name, in the place of one
    // the definition may carry.
    static const QString kRect = QStringLiteral("_rect");
    bool areaWritten = !property.area.isValid();
    for (const auto& entry : byName(property.attributes)) {
        if (!areaWritten && !(entry.key() < kRect)) {
            w.attribute(kRect, GxValues::rectToText(property.area));
            areaWritten = true;
            if (entry.key() == kRect)
                continue;
        }
        w.attribute(entry.key(), entry.value());
    }
    if (!areaWritten)
        w.attribute(kRect, GxValues::rectToText(property.area));
    w.end();
}

// GxDoc::buildGrObjectNode, from the record.
void writeGrObject(TreeLikeWriter& w, const ObjectRecord& record)
{
    const GxWidgetData* data = &record.data;
    w.begin(QStringLiteral("grObject"));
    w.attribute(QStringLiteral("name"), data->name);
    w.attribute(QStringLiteral("label"), data->label);
    w.attribute(QStringLiteral("dataTypeId"), data->dataTypeId);
    w.attribute(QStringLiteral("dataType"), data->dataType);
    w.attribute(QStringLiteral("widgetClass"), data->widgetClass);
    w.attribute(QStringLiteral("userPropertyEnabled"), flagText(data->userPropertyEnabled));
    w.attribute(QStringLiteral("groupName"), data->groupName);

    w.begin(QStringLiteral("properties"));
    for (const PropertyRecord& property : record.properties)
        writeProperty(w, property);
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
        for (const auto& entry : byName(event.attributes))
            w.attribute(entry.key(), entry.value());
        w.begin(QStringLiteral("dataSource"));
        for (const auto& entry : byName(event.dataSource))
            writeVariantAttribute(w, entry.key(), entry.value());
        w.end();
        w.begin(QStringLiteral("processor"));
        for (const auto& entry : byName(event.processor))
            writeVariantAttribute(w, entry.key(), entry.value());
        w.end();
        w.begin(QStringLiteral("rules"));
        for (const GxVariantHash& rule : event.rules) {
            w.begin(QStringLiteral("rule"));
            for (const auto& entry : byName(rule)) {
                if (entry.key() == QLatin1String("image")) {
                    // GxDoc::setImageAttribute.
                    const ImageText text = record.ruleImages.value(entry.value().toString());
                    if (!text.animation.isEmpty())
                        w.attribute(QStringLiteral("pngAnimation"), text.animation);
                    w.attribute(QStringLiteral("image"), text.image);
                } else {
                    writeVariantAttribute(w, entry.key(), entry.value());
                }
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

// About 1.6 kB a widget as the editor writes them.
constexpr qsizetype kCharsPerObject = 1700;
// The depth of the objects' elements: grDoc, canvas, layers, layer.
constexpr int kObjectDepth = 4;

QString objectsText(const ObjectRecord* first, const ObjectRecord* end)
{
    QString out;
    out.reserve(qsizetype(end - first) * kCharsPerObject);
    TreeLikeWriter w(out, kObjectDepth);
    for (const ObjectRecord* record = first; record != end; ++record)
        writeGrObject(w, *record);
    return out;
}

QString objectsText(const std::vector<ObjectRecord>& records)
{
    return objectsText(records.data(), records.data() + records.size());
}

} // namespace

QString GxPageWriter::pageText(const QList<GxWidget*>& widgets, QMap<QString, QString> canvasAttributes,
                               const QDomElement& typeInfos)
{
    return pageText(widgets, std::move(canvasAttributes), typeInfos, 0);
}

namespace {

QList<const GxWidget*> presentWidgets(const QList<GxWidget*>& widgets)
{
    QList<const GxWidget*> present;
    present.reserve(widgets.size());
    for (const GxWidget* widget : widgets) {
        if (widget)
            present.append(widget);
    }
    return present;
}

// The objects per part that lets a page be written on the pool's threads,
// several parts a thread, so that little is left once the last object is
// read; a small page is not worth the hand-over.
int partSize(int count, int objectsPerPart)
{
    if (objectsPerPart > 0)
        return objectsPerPart;
    constexpr int kSmallestPart = 50;
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    return std::max(kSmallestPart, (count + 4 * threads - 1) / (4 * threads));
}

// The page around its objects' texts (in order) and the type information's text.
QString wholePage(QMap<QString, QString> canvasAttributes, const std::vector<QString>& objects,
                  const QString& typeInfosText, bool hasTypeInfos)
{
    QString out;
    TreeLikeWriter w(out);
    w.begin(QStringLiteral("grDoc"));
    canvasAttributes.insert(QStringLiteral("version"), QStringLiteral("1"));
    w.begin(QStringLiteral("canvas"));
    for (auto it = canvasAttributes.cbegin(); it != canvasAttributes.cend(); ++it)
        w.attribute(it.key(), it.value());
    w.begin(QStringLiteral("layers"));
    w.begin(QStringLiteral("layer"));
    qsizetype size = 1024 + typeInfosText.size();
    for (const QString& part : objects)
        size += part.size();
    out.reserve(size);
    for (const QString& part : objects) {
        if (!part.isEmpty())
            w.raw(part);
    }
    w.end();
    w.end();
    w.end();
    if (hasTypeInfos)
        w.raw(typeInfosText);
    w.end();
    return out;
}

// Depth of the "compTypeInfos" element under the page's root.
constexpr int kTypeInfosDepth = 1;

} // namespace

struct GxPageSnapshot::Data
{
    QMap<QString, QString> canvasAttributes;
    std::vector<ObjectRecord> records;
    bool hasTypeInfos = false;
    QString typeInfosText;
};

int GxPageSnapshot::objectCount() const
{
    return d ? int(d->records.size()) : 0;
}

QString GxPageWriter::pageText(const QList<GxWidget*>& widgets, QMap<QString, QString> canvasAttributes,
                               const QDomElement& typeInfos, int objectsPerPart)
{
    const QList<const GxWidget*> present = presentWidgets(widgets);
    const int count = int(present.size());
    objectsPerPart = partSize(count, objectsPerPart);

    // The objects are read from their widgets here, a part at a time, and
    // each part is written on a worker while the next ones are read. The
    // widgets stay on this thread throughout; so do the records, which go
    // here once every part is written. A page of one part is written here.
    // (A deque: a part keeps its place while more are added.)
    ImageTexts images;
    std::deque<std::vector<ObjectRecord>> records;
    std::vector<QFuture<QString>> parts;
    QString onePart;
    for (int first = 0; first < count; first += objectsPerPart) {
        const int end = std::min(count, first + objectsPerPart);
        records.emplace_back();
        std::vector<ObjectRecord>& part = records.back();
        part.reserve(size_t(end - first));
        for (int i = first; i < end; ++i)
            part.push_back(objectRecord(present.at(i), images));
        if (first == 0 && end == count) {
            onePart = objectsText(part);
        } else {
            const std::vector<ObjectRecord>* written = &part;
            parts.push_back(QtConcurrent::run([written] { return objectsText(*written); }));
        }
    }
    // Waiting for a part that has not started runs it here.
    std::vector<QString> texts;
    texts.reserve(parts.size() + 1);
    for (QFuture<QString>& part : parts)
        texts.push_back(part.result());
    if (!onePart.isEmpty())
        texts.push_back(std::move(onePart));
    const QString infos = typeInfos.isNull() ? QString() : elementText(typeInfos, kTypeInfosDepth);
    return wholePage(std::move(canvasAttributes), texts, infos, !typeInfos.isNull());
}

struct GxPageSnapshotReader::State
{
    std::shared_ptr<GxPageSnapshot::Data> data;
    QList<QPointer<const GxWidget>> widgets;
    qsizetype next = 0;
    ImageTexts images;
};

GxPageSnapshotReader::GxPageSnapshotReader(const QList<GxWidget*>& widgets, QMap<QString, QString> canvasAttributes,
                                           const QDomElement& typeInfos)
    : m(std::make_unique<State>())
{
    m->data = std::make_shared<GxPageSnapshot::Data>();
    m->data->canvasAttributes = std::move(canvasAttributes);
    for (const GxWidget* widget : widgets) {
        if (widget)
            m->widgets.append(widget);
    }
    m->data->records.reserve(size_t(m->widgets.size()));
    // The document tree is not for other threads: its text is made here.
    m->data->hasTypeInfos = !typeInfos.isNull();
    if (m->data->hasTypeInfos)
        m->data->typeInfosText = GxPageWriter::elementText(typeInfos, kTypeInfosDepth);
}

GxPageSnapshotReader::~GxPageSnapshotReader() = default;

bool GxPageSnapshotReader::readSome(const QDeadlineTimer& deadline, int atMost)
{
    if (!m->data)
        return true;
    int read = 0;
    while (m->next < m->widgets.size() && (read == 0 || ((atMost <= 0 || read < atMost) && !deadline.hasExpired()))) {
        ++read;
        const QPointer<const GxWidget>& widget = m->widgets.at(m->next++);
        if (widget)
            m->data->records.push_back(objectRecord(widget, m->images));
    }
    return isDone();
}

bool GxPageSnapshotReader::isDone() const
{
    return m->next >= m->widgets.size();
}

GxPageSnapshot GxPageSnapshotReader::take()
{
    GxPageSnapshot result;
    if (isDone())
        result.d = std::move(m->data);
    return result;
}

GxPageSnapshot GxPageWriter::snapshot(const QList<GxWidget*>& widgets, QMap<QString, QString> canvasAttributes,
                                      const QDomElement& typeInfos)
{
    GxPageSnapshotReader reader(widgets, std::move(canvasAttributes), typeInfos);
    reader.readSome(QDeadlineTimer::Forever);
    return reader.take();
}

QString GxPageWriter::pageText(const GxPageSnapshot& snapshot)
{
    if (!snapshot.d)
        return QString();
    const GxPageSnapshot::Data& data = *snapshot.d;
    const int count = int(data.records.size());
    const int perPart = partSize(count, 0);
    // The parts are written on the pool, the last one here; waiting for a
    // part that has not started runs it here too.
    std::vector<QFuture<QString>> parts;
    QString last;
    const ObjectRecord* records = data.records.data();
    for (int first = 0; first < count; first += perPart) {
        const int end = std::min(count, first + perPart);
        if (end == count) {
            last = objectsText(records + first, records + end);
        } else {
            parts.push_back(QtConcurrent::run([records, first, end] { return objectsText(records + first, records + end); }));
        }
    }
    std::vector<QString> texts;
    texts.reserve(parts.size() + 1);
    for (QFuture<QString>& part : parts)
        texts.push_back(part.result());
    texts.push_back(std::move(last));
    return wholePage(data.canvasAttributes, texts, data.typeInfosText, data.hasTypeInfos);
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
