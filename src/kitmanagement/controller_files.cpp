#include "controller_files.h"

#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit.h"
#include "logger.h"
#include "manifest/kit_part.h"
#include "manifest/manifest_db.h"
#include "schema.h"
#include "slot.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>

namespace ControllerFiles {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("ControllerFiles", text); }

// Reads numbers of one byte order from a byte array, never past its end.
class Reader
{
public:
    Reader(const QByteArray& bytes, bool bigEndian)
        : m_bytes(bytes)
        , m_bigEndian(bigEndian)
    {
    }
    bool ok() const { return m_ok; }
    int pos() const { return m_pos; }
    void seek(qint64 pos)
    {
        m_ok = m_ok && pos >= 0 && pos <= m_bytes.size();
        if (m_ok)
            m_pos = int(pos);
    }
    quint32 number(int size)
    {
        if (!m_ok || m_pos + size > m_bytes.size()) {
            m_ok = false;
            return 0;
        }
        quint32 value = 0;
        for (int i = 0; i < size; ++i) {
            const quint32 byte = quint8(m_bytes.at(m_pos + (m_bigEndian ? i : size - 1 - i)));
            value = (value << 8) | byte;
        }
        m_pos += size;
        return value;
    }
    quint8 u1() { return quint8(number(1)); }
    quint16 u2() { return quint16(number(2)); }
    quint32 u4() { return number(4); }
    void skip(int size)
    {
        m_ok = m_ok && size >= 0 && m_pos + size <= m_bytes.size();
        if (m_ok)
            m_pos += size;
    }
    // A text ended by a zero byte.
    QString str()
    {
        const int end = m_ok ? int(m_bytes.indexOf('\0', m_pos)) : -1;
        if (end < 0) {
            m_ok = false;
            return QString();
        }
        const QString text = QString::fromLatin1(m_bytes.constData() + m_pos, end - m_pos);
        m_pos = end + 1;
        return text;
    }

private:
    const QByteArray& m_bytes;
    bool m_bigEndian;
    int m_pos = 0;
    bool m_ok = true;
};

const quint32 ScodeMagic = 0x5ED0BA07;
const quint32 ScodeMagicSwapped = 0x07BAD05E;
const int ScodeHeaderSize = 23;
const quint32 SabMagic = 0x73617070;
const quint32 SabVersion = 3;
const quint16 NoId = 0xffff;

bool isKitName(const QString& name)
{
    if (name.isEmpty() || name.size() > 31 || !name.at(0).isLetter())
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_'));
    });
}

QString hex(quint32 checksum) { return QStringLiteral("%1").arg(checksum, 8, 16, QLatin1Char('0')); }

// Bytes of a config property in an application file, -1 for a type that
// has no binary form.
int fixedSize(const QString& type)
{
    static const QHash<QString, int> sizes{{QStringLiteral("bool"), 1},  {QStringLiteral("byte"), 1},
                                           {QStringLiteral("short"), 2}, {QStringLiteral("int"), 4},
                                           {QStringLiteral("long"), 8},  {QStringLiteral("float"), 4},
                                           {QStringLiteral("double"), 8}};
    return sizes.value(type, -1);
}

bool isBuffer(const QString& type)
{
    return type == QLatin1String("str") || type.compare(QLatin1String("sys::Buf"), Qt::CaseInsensitive) == 0;
}

// Reads the components of an application against its schema; the reason
// for a refusal, or empty.
QString checkComponents(Reader& in, Schema& schema, int maxNameLength, QMap<quint16, QString>* components)
{
    for (;;) {
        const quint16 id = in.u2();
        if (!in.ok())
            return tr("it ends in the middle of its components");
        if (id == NoId)
            return QString();
        const int kitIndex = in.u1();
        const int typeId = in.u1();
        Kit* kit = schema.kitById(kitIndex);
        if (!in.ok())
            return tr("it ends in the middle of component %1").arg(id);
        if (!kit)
            return tr("component %1 names kit number %2, but the application lists only %3 kits")
                .arg(id)
                .arg(kitIndex)
                .arg(schema.kits().size());
        ComponentType* type = kit->type(typeId);
        if (!type)
            return tr("component %1 has the type number %2, which the kit %3 does not have")
                .arg(id)
                .arg(typeId)
                .arg(kit->name());
        const QString name = in.str();
        in.skip(6); // parent, first child, next sibling
        if (!in.ok())
            return tr("it ends in the middle of component %1").arg(id);
        if (name.size() > maxNameLength)
            return tr("the name of component %1 is longer than %2 characters").arg(id).arg(maxNameLength);
        if (components)
            components->insert(id, name);
        for (Slot* slot : type->slotTable()) {
            if (!slot || !slot->isConfig())
                continue;
            const QString dataType = slot->dataType();
            const int size = fixedSize(dataType);
            if (size > 0)
                in.skip(size);
            else if (isBuffer(dataType))
                in.skip(in.u2());
            else
                return tr("component %1 (%2) has the property %3 of the type %4, which an application cannot hold")
                    .arg(id)
                    .arg(type->qualifiedName(), slot->name(), dataType);
        }
        if (!in.ok())
            return tr("it ends in the middle of component %1").arg(id);
        if (in.u1() != ';')
            return tr("component %1 (%2 \"%3\") does not end where the manifest of its kit says it ends")
                .arg(id)
                .arg(type->qualifiedName(), name);
    }
}

} // namespace

QString checkScode(const QByteArray& image, QList<ImageKit>* kits)
{
    if (kits)
        kits->clear();
    if (image.size() < ScodeHeaderSize)
        return tr("it is %1 bytes long, shorter than the header of a code image").arg(image.size());
    const quint32 magic = Reader(image, true).u4();
    if (magic != ScodeMagic && magic != ScodeMagicSwapped)
        return tr("it does not start with the mark of a Sedona code image");
    Reader in(image, magic == ScodeMagic);
    in.skip(4);
    const int major = in.u1();
    const int minor = in.u1();
    const int blockSize = in.u1();
    const int refSize = in.u1();
    const quint32 imageSize = in.u4();
    in.skip(4); // static data size
    const quint32 mainBix = in.u2();
    in.skip(2); // tests table
    const quint32 kitsBix = in.u2();
    const int kitCount = in.u1();
    if (major != 1 && major != 2)
        return tr("its format version is %1.%2, which no controller runs").arg(major).arg(minor);
    if (blockSize == 0 || refSize == 0)
        return tr("its header gives a block size of %1 and a reference size of %2").arg(blockSize).arg(refSize);
    if (imageSize != quint32(image.size()))
        return tr("its header gives a size of %1 bytes, but the file has %2 bytes").arg(imageSize).arg(image.size());
    if (kitCount == 0)
        return tr("it holds no kits");
    if (mainBix * blockSize >= imageSize || kitsBix * blockSize >= imageSize)
        return tr("its header points past the end of the image");
    if (major != 1)
        return QString(); // 4-byte block indexes: the kit table is not read
    // The kit table: one block index per kit; a kit starts with its id, its
    // type count, the block index of its name and, at offset 8, its checksum.
    QList<ImageKit> found;
    for (int i = 0; i < kitCount; ++i) {
        in.seek(qint64(kitsBix) * blockSize + 2 * i);
        const qint64 kitPos = qint64(in.u2()) * blockSize;
        in.seek(kitPos);
        const int id = in.u1();
        in.skip(1);
        const qint64 namePos = qint64(in.u2()) * blockSize;
        in.seek(kitPos + 8);
        const quint32 checksum = in.u4();
        in.seek(namePos);
        const QString name = in.str();
        if (!in.ok() || id != i || !isKitName(name))
            return tr("its table of kits is damaged (kit %1 of %2)").arg(i + 1).arg(kitCount);
        found.append({name, checksum});
    }
    if (kits)
        *kits = found;
    return QString();
}

QList<ImageKit> sabKits(const QByteArray& app)
{
    QList<ImageKit> kits;
    Reader in(app, true);
    if (in.u4() != SabMagic || in.u4() != SabVersion)
        return kits;
    const int count = in.u1();
    for (int i = 0; i < count && in.ok(); ++i) {
        ImageKit kit;
        kit.name = in.str();
        kit.checksum = in.u4();
        if (in.ok())
            kits.append(kit);
    }
    return in.ok() ? kits : QList<ImageKit>();
}

QString checkSab(const QByteArray& app, const QList<ImageKit>& imageKits, const QString& imageName, ISedonaData* data,
                 QMap<quint16, QString>* components)
{
    Reader in(app, true);
    if (in.u4() != SabMagic)
        return tr("it does not start with the mark of a Sedona application (\"sapp\")");
    const quint32 version = in.u4();
    if (version != SabVersion)
        return tr("its format version is %1; controllers take only version %2").arg(version).arg(SabVersion);
    const int count = in.u1();
    QList<KitPart> parts;
    for (int i = 0; i < count; ++i) {
        const QString name = in.str();
        const quint32 checksum = in.u4();
        if (!in.ok())
            return tr("it ends in the middle of its list of kits");
        if (!isKitName(name))
            return tr("its list of kits is damaged (kit %1 of %2)").arg(i + 1).arg(count);
        parts.append(KitPart(name, checksum, QString()));
    }
    if (!imageKits.isEmpty()) {
        if (count > imageKits.size())
            return tr("it uses %1 kits, but %2 holds only %3").arg(count).arg(imageName).arg(imageKits.size());
        for (const KitPart& part : parts) {
            const auto it = std::find_if(imageKits.begin(), imageKits.end(),
                                         [&](const ImageKit& kit) { return kit.name == part.name(); });
            if (it == imageKits.end())
                return tr("it uses the kit %1, which %2 does not hold").arg(part.name(), imageName);
            if (it->checksum != part.checksum())
                return tr("it uses the kit %1 with checksum %2, but %3 holds %1 with checksum %4")
                    .arg(part.name(), part.checksumText(), imageName, hex(it->checksum));
        }
    }
    in.skip(2); // highest component id
    if (!in.ok())
        return tr("it ends after its list of kits");
    // The components can only be read with the manifests of every kit.
    ManifestDB* manifests = data ? data->manifestDB() : nullptr;
    if (!manifests)
        return QString();
    for (const KitPart& part : parts) {
        if (!manifests->kitManifest(part)) {
            LOG_WARN() << "the components of the application are not checked: no manifest of"
                       << part.fullName() << "in" << data->sedonaDataDir().absolutePath();
            return QString();
        }
    }
    Schema schema(data);
    if (!schema.load(parts))
        return QString();
    const QString componentError = checkComponents(in, schema, std::max(7, data->maxCompNameLen()), components);
    if (!componentError.isEmpty())
        return componentError;
    for (;;) {
        const quint16 from = in.u2();
        if (!in.ok())
            return tr("it ends in the middle of its links");
        if (from == NoId)
            break;
        in.skip(4);
        if (!in.ok())
            return tr("a link from component %1 is cut short").arg(from);
    }
    if (in.u1() != '.')
        return tr("it does not end with the end mark of an application");
    return QString();
}

namespace {
QMap<QString, QMap<quint16, QString>>& expectations()
{
    static QMap<QString, QMap<quint16, QString>> sent;
    return sent;
}
} // namespace

void expectAfterRestart(const QString& device, const QByteArray& app, ISedonaData* data)
{
    QMap<quint16, QString> components;
    if (!checkSab(app, {}, QString(), data, &components).isEmpty() || components.isEmpty()) {
        // Without the manifests of its kits the application cannot be read.
        LOG_WARN() << "the application sent to" << device << "cannot be read; it is not compared after the restart";
        expectations().remove(device);
        return;
    }
    expectations().insert(device, components);
}

bool isExpectedAfterRestart(const QString& device) { return expectations().contains(device); }

QMap<quint16, QString> takeExpectedAfterRestart(const QString& device) { return expectations().take(device); }

QString runningApplicationDiffers(const QMap<quint16, QString>& sent, ISedonaData* data)
{
    if (!data)
        return tr("the device's application could not be read");
    QStringList missing;
    QStringList renamed;
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        // The application component is named after the device, not the file.
        if (it.key() == 0)
            continue;
        IComponent* component = data->component(it.key());
        if (!component)
            missing << QStringLiteral("%1 \"%2\"").arg(it.key()).arg(it.value());
        else if (component->name() != it.value())
            renamed << QStringLiteral("%1 \"%2\" (sent: \"%3\")").arg(it.key()).arg(component->name(), it.value());
    }
    QStringList extra;
    for (quint16 id : data->components()) {
        if (id != 0 && !sent.contains(id))
            extra << QString::number(id);
    }
    QStringList parts;
    if (!missing.isEmpty())
        parts << tr("it lacks the components %1").arg(missing.join(QStringLiteral(", ")));
    if (!renamed.isEmpty())
        parts << tr("it names components otherwise: %1").arg(renamed.join(QStringLiteral(", ")));
    if (!extra.isEmpty())
        parts << tr("it has components that were not sent (ids %1)").arg(extra.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral("; "));
}

} // namespace ControllerFiles
