/*
 * Checks kits images and application files for Sedona controllers, and compares the application a
 * device runs with the one sent to it. The checks walk the bytes with a Reader and return the
 * reason for a refusal, or empty text. checkSab() compares the application's kit list with the
 * image's kits, then loads the schema of those kits so that checkComponents() can fill a
 * SabApplication. expectAfterRestart() keeps that result per device in a shared map;
 * takeExpectedAfterRestart() hands it out once, for runningApplicationDiffers() to compare with
 * the device's data.
 */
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
#include "link.h"
#include "value.h"

#include <QDataStream>

#include <QCoreApplication>

#include <algorithm>
#include <memory>

namespace ControllerFiles {
namespace {

// Free functions have no tr() of their own; this one gives all texts here the same translation
// context.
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
    // Takes 64 bits so that a block index times a block size arrives unclipped and is tested
    // before it is narrowed to int. The position right after the last byte is allowed; a reader
    // that has failed stays failed.
    void seek(qint64 pos)
    {
        m_ok = m_ok && pos >= 0 && pos <= m_bytes.size();
        if (m_ok)
            m_pos = int(pos);
    }
    // Builds the value from its most significant byte down, so little-endian input is fetched from
    // its far end: the bytes 07 BA D0 5E give 0x5ED0BA07. The size must be 1 to 4. After a failure
    // it returns 0 and does not move, so callers may read several fields and test ok() once.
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
        // A failed skip leaves the position where it was.
        m_ok = m_ok && size >= 0 && m_pos + size <= m_bytes.size();
        if (m_ok)
            m_pos += size;
    }
    // A text ended by a zero byte.
    QString str()
    {
        // Without a zero byte in the rest of the data the reader fails instead of returning a
        // partial text.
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
    // Held by reference, not copied: the byte array must outlive the reader.
    const QByteArray& m_bytes;
    bool m_bigEndian;
    int m_pos = 0;
    // Once false it is never set back to true, which is what lets a single ok() test cover a run
    // of reads.
    bool m_ok = true;
};

const quint32 ScodeMagic = 0x5ED0BA07;
// The bytes of ScodeMagic in reverse order. The mark is always read as big-endian, so meeting this
// value means the image is little-endian.
const quint32 ScodeMagicSwapped = 0x07BAD05E;
// The sum of the fields checkScode() reads before the kit table: 4+1+1+1+1+4+4+2+2+2+1 bytes.
const int ScodeHeaderSize = 23;
const quint32 SabMagic = 0x73617070;
const quint32 SabVersion = 3;
// Ends the list of components and the list of links, and stands for "none" in the parent, child
// and sibling references.
const quint16 NoId = 0xffff;

bool isKitName(const QString& name)
{
    if (name.isEmpty() || name.size() > 31 || !name.at(0).isLetter())
        return false;
    // Covers the first character too: isLetter() above would also accept letters beyond ASCII.
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_'));
    });
}

// Pads with zeros to eight digits, so 0x1a2b becomes "00001a2b".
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

// Reads the value of one config property as the controller's loader does:
// the reason for a refusal, or empty; bytes receives its binary form.
QString checkValue(Reader& in, const QByteArray& app, Slot* slot, quint16 id, const QString& compName,
                   QByteArray* bytes)
{
    const QString dataType = slot->dataType();
    // Remembered before the length field is read, so the bytes handed back for a buffer include
    // its two length bytes: the text "ab" gives 00 03 61 62 00.
    const int start = in.pos();
    const int size = fixedSize(dataType);
    const auto where = [&] { return QStringLiteral("%1.%2").arg(compName, slot->name()); };
    if (size > 0) {
        in.skip(size);
    } else if (isBuffer(dataType)) {
        const int length = in.u2();
        const int payload = in.pos();
        in.skip(length);
        // Must come before the content is looked at: only now is it certain that all the bytes the
        // length promises exist.
        if (!in.ok())
            return tr("it ends in the middle of the value of %1 (component %2)").arg(where(), QString::number(id));
        bool hasMax = false;
        // A maximum that is not a number, or not above zero, sets no limit.
        const int max = slot->max().toInt(&hasMax);
        if (dataType == QLatin1String("str")) {
            const QByteArray text = app.mid(payload, length);
            // The stored length counts the ending 0, so an empty text has length 1 and length 0 is
            // refused. In the same way a property with a maximum of 8 holds seven characters.
            if (length == 0 || text.at(length - 1) != '\0')
                return tr("the text of %1 (component %2) lacks its ending 0").arg(where(), QString::number(id));
            if (std::any_of(text.begin(), text.end(), [](char c) { return quint8(c) >= 0x80; }))
                return tr("the text of %1 (component %2) is not ASCII").arg(where(), QString::number(id));
            if (hasMax && max > 0 && length > max)
                return tr("the text of %1 (component %2) takes %3 bytes with its ending 0; the property holds %4")
                    .arg(where(), QString::number(id), QString::number(length), QString::number(max));
        } else if (hasMax && max > 0 && length > max) {
            return tr("the value of %1 (component %2) has %3 bytes; the property holds %4")
                .arg(where(), QString::number(id), QString::number(length), QString::number(max));
        }
    } else {
        return tr("component %1 (%2) has the property %3 of the type %4, which an application cannot hold")
            .arg(QString::number(id), slot->componentType() ? slot->componentType()->qualifiedName() : QString(),
                 slot->name(), dataType);
    }
    if (!in.ok())
        return tr("it ends in the middle of the value of %1 (component %2)").arg(where(), QString::number(id));
    // runningApplicationDiffers() later compares these bytes with what encodeBinary() writes for
    // the running value, so they must stay exactly as they are in the file.
    if (bytes)
        *bytes = app.mid(start, in.pos() - start);
    return QString();
}

// What the checks of references and links need of a component. The child and sibling ids are only
// tested for existence and do not go into the SabApplication.
struct ReadComponent
{
    ComponentType* type = nullptr;
    quint16 child = NoId;
    quint16 next = NoId;
};

// Reads the components and links of an application against its schema,
// as the controller's loader and the compiler read them; the reason for a
// refusal, or empty.
QString checkComponents(Reader& in, const QByteArray& app, Schema& schema, quint16 maxId, int maxNameLength,
                        SabApplication* read)
{
    QMap<quint16, ReadComponent> found;
    SabApplication local;
    // What was read so far is kept, up to the damage.
    SabApplication& result = read ? *read : local;
    // Drops whatever the caller's object held, so that an earlier application cannot mix with this
    // one.
    result = SabApplication();
    // Keeps only the first such complaint. Damage found later returns at once and so takes
    // precedence over it.
    QString deferred;
    for (;;) {
        const quint16 id = in.u2();
        if (!in.ok())
            return tr("it ends in the middle of its components");
        if (id == NoId)
            break;
        const int kitIndex = in.u1();
        const int typeId = in.u1();
        if (!in.ok())
            return tr("it ends in the middle of component %1").arg(id);
        if (found.contains(id))
            return tr("the component id %1 is used twice").arg(id);
        // What only the controller's loader refuses is told once the whole
        // file is read.
        if (id > maxId && deferred.isEmpty())
            deferred = tr("component %1 has an id above the highest id the file gives (%2)")
                .arg(QString::number(id), QString::number(maxId));
        Kit* kit = schema.kitById(kitIndex);
        if (!kit)
            return tr("component %1 names kit number %2, but the application lists only %3 kits")
                .arg(QString::number(id), QString::number(kitIndex), QString::number(schema.kits().size()));
        ComponentType* type = kit->type(typeId);
        if (!type)
            return tr("component %1 has the type number %2, which the kit %3 does not have")
                .arg(QString::number(id), QString::number(typeId), kit->name());
        const QString name = in.str();
        SabApplication::Component component;
        component.name = name;
        component.type = type->qualifiedName();
        component.parent = in.u2();
        ReadComponent links;
        links.type = type;
        links.child = in.u2();
        links.next = in.u2();
        if (!in.ok())
            return tr("it ends in the middle of component %1").arg(id);
        if (!ComponentType::isValidName(name, maxNameLength) && deferred.isEmpty())
            deferred = tr("component %1 has the name \"%2\", which a controller cannot take (a letter, then letters, "
                      "digits or \"_\", at most %3 characters)")
                .arg(QString::number(id), name, QString::number(maxNameLength));
        // The file gives config values without slot numbers, one after the other in the order of
        // the slot table. Skipping a different set of slots, or taking another order, would shift
        // every value that follows.
        for (Slot* slot : type->slotTable()) {
            if (!slot || !slot->isConfig())
                continue;
            QByteArray bytes;
            const QString problem = checkValue(in, app, slot, id, name, &bytes);
            if (!problem.isEmpty())
                return problem;
            component.config.insert(slot->id() & 0xff, bytes);
        }
        // This mark shows whether the values read by the manifest took exactly the bytes the file
        // has for them. At the end of the data u1() returns 0, which is no ';' either, so ok()
        // decides between the two messages.
        if (in.u1() != ';' || !in.ok())
            return in.ok() ? tr("component %1 (%2 \"%3\") does not end where the manifest of its kit says it ends")
                                 .arg(QString::number(id), type->qualifiedName(), name)
                           : tr("it ends in the middle of component %1").arg(id);
        // Entered only when the component was read completely; after a refusal the result holds no
        // half-read component.
        found.insert(id, links);
        result.components.insert(id, component);
    }
    // A separate pass after reading, because a component may refer to one that comes later in the
    // file.
    for (auto it = result.components.cbegin(); it != result.components.cend(); ++it) {
        const ReadComponent& c = found[it.key()];
        const auto missing = [&](quint16 ref) { return ref != NoId && !found.contains(ref); };
        if (missing(it->parent))
            return tr("component %1 \"%2\" has the parent %3, which does not exist")
                .arg(QString::number(it.key()), it->name, QString::number(it->parent));
        if (missing(c.child))
            return tr("component %1 \"%2\" has the first child %3, which does not exist")
                .arg(QString::number(it.key()), it->name, QString::number(c.child));
        if (missing(c.next))
            return tr("component %1 \"%2\" has the next sibling %3, which does not exist")
                .arg(QString::number(it.key()), it->name, QString::number(c.next));
    }
    // Each link takes six bytes: the source component (2) and its slot (1), then the target
    // component (2) and its slot (1).
    for (;;) {
        const quint16 from = in.u2();
        if (!in.ok())
            return tr("it ends in the middle of its links");
        if (from == NoId)
            break;
        const int fromSlot = in.u1();
        const quint16 to = in.u2();
        const int toSlot = in.u1();
        if (!in.ok())
            return tr("a link from component %1 is cut short").arg(from);
        // Call it only for ids that are in found: operator[] would add an entry with a null type
        // for an unknown id, and that type is dereferenced. The contains() tests below therefore
        // come first.
        const auto slotOf = [&](quint16 comp, int slot) -> Slot* {
            const QVector<Slot*>& table = found[comp].type->slotTable();
            return slot < table.size() ? table.at(slot) : nullptr;
        };
        if (!found.contains(from))
            return tr("a link comes from component %1, which does not exist").arg(from);
        if (!found.contains(to))
            return tr("a link goes to component %1, which does not exist").arg(to);
        if (!slotOf(from, fromSlot))
            return tr("a link comes from slot %1 of component %2 \"%3\", which its type does not have")
                .arg(QString::number(fromSlot), QString::number(from), result.components[from].name);
        if (!slotOf(to, toSlot))
            return tr("a link goes to slot %1 of component %2 \"%3\", which its type does not have")
                .arg(QString::number(toSlot), QString::number(to), result.components[to].name);
        // The links form a set, so a link listed twice counts once.
        result.links.insert(SabApplication::linkKey(from, quint8(fromSlot), to, quint8(toSlot)));
    }
    return deferred;
}

} // namespace

// Looks at the first eight bytes only and does not judge the rest of the image; checkScode() does
// that. Bytes 6 and 7 are the same block size and reference size that checkScode() reads after the
// mark and the two version bytes.
ScodeLayout scodeLayout(const QByteArray& image)
{
    ScodeLayout layout;
    if (image.size() < 8)
        return layout;
    const quint32 magic = Reader(image, true).u4();
    if (magic != ScodeMagic && magic != ScodeMagicSwapped)
        return layout;
    layout.valid = true;
    layout.bigEndian = magic == ScodeMagic;
    layout.blockSize = quint8(image.at(6));
    layout.refSize = quint8(image.at(7));
    return layout;
}

// With one set, the text is worded to follow a sentence that has already named the kits image.
QString scodeLayoutText(const ScodeLayout& layout, bool one)
{
    if (!layout.valid)
        return tr("no kits image");
    const QString order = layout.bigEndian ? tr("big-endian") : tr("little-endian");
    return (one ? tr("a %1 one with blocks of %2 bytes and %3-byte references")
                : tr("a %1 kits image with blocks of %2 bytes and %3-byte references"))
        .arg(order, QString::number(layout.blockSize), QString::number(layout.refSize));
}

QString checkScode(const QByteArray& image, QList<ImageKit>* kits)
{
    // The list is filled only after the whole kit table was read. It also stays empty for an
    // accepted image of format 2, and checkSab() skips its kit comparison when it is given an
    // empty list.
    if (kits)
        kits->clear();
    // With this length assured none of the header reads below can fail, so ok() is not asked
    // before the kit table.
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
        return tr("its format version is %1.%2, which no controller runs")
            .arg(QString::number(major), QString::number(minor));
    if (blockSize == 0 || refSize == 0)
        return tr("its header gives a block size of %1 and a reference size of %2")
            .arg(QString::number(blockSize), QString::number(refSize));
    if (imageSize != quint32(image.size()))
        return tr("its header gives a size of %1 bytes, but the file has %2 bytes")
            .arg(QString::number(imageSize), QString::number(image.size()));
    if (kitCount == 0)
        return tr("it holds no kits");
    // Indexes count blocks, not bytes: index 100 with blocks of 4 bytes is byte 400. The largest
    // product, 65535 * 255, fits 32 bits.
    if (mainBix * blockSize >= imageSize || kitsBix * blockSize >= imageSize)
        return tr("its header points past the end of the image");
    if (major != 1)
        return QString(); // 4-byte block indexes: the kit table is not read
    // The kit table: one block index per kit; a kit starts with its id, its
    // type count, the block index of its name and, at offset 8, its checksum.
    QList<ImageKit> found;
    for (int i = 0; i < kitCount; ++i) {
        // With the table at block 50, blocks of 4 bytes and i = 3, the entry is at byte 200 + 6 =
        // 206.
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
        // One test covers all the jumps above, as a failed seek or read makes the following ones
        // fail as well. Each kit must also carry its own position in the table as its id.
        if (!in.ok() || id != i || !isKitName(name))
            return tr("its table of kits is damaged (kit %1 of %2)")
                .arg(QString::number(i + 1), QString::number(kitCount));
        found.append({name, checksum});
    }
    if (kits)
        *kits = found;
    return QString();
}

// Reads just the list of kits and gives no reason when it cannot: a wrong mark, another version or
// a cut list all return an empty list.
QList<ImageKit> sabKits(const QByteArray& app)
{
    QList<ImageKit> kits;
    Reader in(app, true);
    // The second u4() runs only when the mark matched, and then reads the next four bytes, the
    // version.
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
    // A list that broke off is dropped as a whole, so that nobody takes its beginning for the
    // complete list.
    return in.ok() ? kits : QList<ImageKit>();
}

// An empty result does not prove that the components were read: without data, a manifest for each
// kit or a schema that loads, the check stops after the kit list and read stays as it was.
// mismatched becomes true only when the kits differ from those of the image, not for a damaged
// file.
QString checkSab(const QByteArray& app, const QList<ImageKit>& imageKits, const QString& imageName, ISedonaData* data,
                 SabApplication* read, bool* mismatched)
{
    if (mismatched)
        *mismatched = false;
    Reader in(app, true);
    if (in.u4() != SabMagic)
        return tr("it does not start with the mark of a Sedona application (\"sapp\")");
    const quint32 version = in.u4();
    if (version != SabVersion)
        return tr("its format version is %1; controllers take only version %2")
            .arg(QString::number(version), QString::number(SabVersion));
    const int count = in.u1();
    QList<KitPart> parts;
    for (int i = 0; i < count; ++i) {
        const QString name = in.str();
        const quint32 checksum = in.u4();
        if (!in.ok())
            return tr("it ends in the middle of its list of kits");
        if (!isKitName(name))
            return tr("its list of kits is damaged (kit %1 of %2)")
                .arg(QString::number(i + 1), QString::number(count));
        parts.append(KitPart(name, checksum, QString()));
    }
    if (!imageKits.isEmpty()) {
        QString problem;
        if (count > imageKits.size())
            problem = tr("it uses %1 kits, but %2 holds only %3")
                .arg(QString::number(count), imageName, QString::number(imageKits.size()));
        for (const KitPart& part : parts) {
            if (!problem.isEmpty())
                break;
            // Kits are matched by name, so their order in the image may differ from the order in
            // the application. The first difference found is the one reported.
            const auto it = std::find_if(imageKits.begin(), imageKits.end(),
                                         [&](const ImageKit& kit) { return kit.name == part.name(); });
            if (it == imageKits.end())
                problem = tr("it uses the kit %1, which %2 does not hold").arg(part.name(), imageName);
            else if (it->checksum != part.checksum())
                problem = tr("it uses the kit %1 with checksum %2, but %3 holds %1 with checksum %4")
                              .arg(part.name(), part.checksumText(), imageName, hex(it->checksum));
        }
        if (!problem.isEmpty()) {
            if (mismatched)
                *mismatched = true;
            return problem;
        }
    }
    const quint16 maxId = in.u2();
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
    // A name limit below 7 counts as 7. When components are refused, read still holds those
    // accepted before the problem.
    const QString problem = checkComponents(in, app, schema, maxId, std::max(7, data->maxCompNameLen()), read);
    if (!problem.isEmpty())
        return problem;
    // The mark follows the end of the links. A file that stops right there gets this message too,
    // because u1() then returns 0.
    if (in.u1() != '.' || !in.ok())
        return tr("it does not end with the end mark of an application");
    return QString();
}

namespace {
// Created at the first call and kept until the program ends; it holds at most one application per
// device.
QMap<QString, SabApplication>& expectations()
{
    static QMap<QString, SabApplication> sent;
    return sent;
}

// At most a few items of a list, and how many more there are.
QString someOf(const QStringList& items)
{
    // Seven items, for example, become the first five followed by "and 2 more".
    const int shown = 5;
    QString text = items.mid(0, shown).join(QStringLiteral(", "));
    if (items.size() > shown)
        text += tr(" and %1 more").arg(items.size() - shown);
    return text;
}
} // namespace

// Call it with the bytes sent, before the device is compared; a later call for the same device
// replaces the earlier expectation.
void expectAfterRestart(const QString& device, const QByteArray& app, ISedonaData* data)
{
    SabApplication sent;
    // A file the device refuses is compared all the same, as far as it could
    // be read: the device then runs another application.
    sent.refusal = checkSab(app, {}, QString(), data, &sent);
    if (sent.components.isEmpty()) {
        // Without the manifests of its kits the application cannot be read.
        LOG_WARN() << "the application sent to" << device << "cannot be read; it is not compared after the restart";
        // An older entry has to go as well, or the device would be compared with an application
        // sent earlier.
        expectations().remove(device);
        return;
    }
    expectations().insert(device, sent);
}

bool isExpectedAfterRestart(const QString& device) { return expectations().contains(device); }

// Removes the entry, so each sending is compared at most once. For an unknown device it returns a
// default-constructed application; ask isExpectedAfterRestart() first.
SabApplication takeExpectedAfterRestart(const QString& device) { return expectations().take(device); }

// Matches components by their id and returns the differences joined by "; ", or empty text when
// there are none. A refusal noted at sending is appended even when everything else agrees.
QString runningApplicationDiffers(const SabApplication& sent, ISedonaData* data)
{
    if (!data)
        return tr("the device's application could not be read");
    QStringList missing;
    QStringList renamed;
    QStringList retyped;
    QStringList moved;
    QStringList values;
    // A config property that a link writes holds what the link gave it.
    QSet<quint32> linkTargets;
    // The low 24 bits of a key are the target component and its slot. A link from component 3,
    // slot 5 to component 10, slot 7 has the key 0x305000A07, which leaves 0x000A07 here.
    for (quint64 key : sent.links)
        linkTargets.insert(quint32(key & 0xffffff));
    for (auto it = sent.components.cbegin(); it != sent.components.cend(); ++it) {
        IComponent* component = data->component(it.key());
        if (!component) {
            missing << QStringLiteral("%1 \"%2\"").arg(QString::number(it.key()), it->name);
            continue;
        }
        // The application component is named after the device, not the file.
        if (it.key() != 0 && component->name() != it->name)
            renamed << QStringLiteral("%1 \"%2\" (sent: \"%3\")")
                .arg(QString::number(it.key()), component->name(), it->name);
        ComponentType* type = component->componentType();
        const QString typeName = type ? type->qualifiedName() : QString();
        if (typeName != it->type) {
            retyped << QStringLiteral("%1 \"%2\" is %3 (sent: %4)")
                .arg(QString::number(it.key()), it->name, typeName, it->type);
            // With another type the slot numbers may mean other properties, so neither the place
            // nor the values are compared.
            continue;
        }
        // Placed as sent: among the children of its parent.
        IComponent* parent = it.key() != 0 && it->parent != 0xffff ? data->component(it->parent) : nullptr;
        // A parent the device does not have is already listed among the missing components and is
        // not reported again here. The order of the children is not compared.
        if (parent && !parent->kidIds().contains(it.key()))
            moved << tr("%1 \"%2\" is not under %3 \"%4\"")
                .arg(QString::number(it.key()), it->name, QString::number(it->parent), parent->name());
        for (auto value = it->config.cbegin(); value != it->config.cend(); ++value) {
            if (linkTargets.contains((quint32(it.key()) << 8) | quint32(value.key() & 0xff)))
                continue;
            Value* running = component->value(quint8(value.key()));
            QByteArray bytes;
            if (running) {
                // QDataStream writes big-endian by default, the byte order in which the
                // application file was read. With no running value the bytes stay empty and so
                // differ from what was sent, as a stored value has at least one byte.
                QDataStream out(&bytes, QIODevice::WriteOnly);
                running->encodeBinary(out);
            }
            if (bytes == value.value())
                continue;
            Slot* slot = component->slot(quint8(value.key()));
            const QString slotName = slot ? slot->name() : QString::number(value.key());
            QString sentText = tr("other");
            if (running) {
                // The clone supplies an object of the right value type to decode into, and the
                // running value stays untouched. If decoding fails, the text remains "other".
                std::unique_ptr<Value> sentValue(running->clone());
                QDataStream in(value.value());
                if (sentValue->decodeBinary(in))
                    sentText = sentValue->toString();
            }
            values << QStringLiteral("%1.%2 %3 (sent: %4)")
                          .arg(component->relativePath(), slotName, running ? running->toString() : tr("none"), sentText);
        }
    }
    QStringList extra;
    for (quint16 id : data->components()) {
        if (!sent.components.contains(id))
            extra << QString::number(id);
    }
    // The links as the device holds them: each one is kept by both of its
    // components.
    QSet<quint64> running;
    for (quint16 id : data->components()) {
        IComponent* component = data->component(id);
        if (!component)
            continue;
        for (const Link* link : component->links()) {
            // Both ends report the same link with the same key, so the set keeps it once.
            if (link)
                running.insert(SabApplication::linkKey(link->from().first, link->from().second, link->to().first,
                                                       link->to().second));
        }
    }
    // Takes a key apart again: source component from bit 32, its slot from bit 24, target
    // component from bit 8, its slot in the low byte. The casts cut off the higher bits. An end
    // the device does not know is shown by its numbers, such as "10.7".
    const auto linkText = [&](quint64 key) {
        const quint16 from = quint16(key >> 32);
        const quint16 to = quint16(key >> 8);
        const auto end = [&](quint16 comp, quint8 slotId) {
            IComponent* c = data->component(comp);
            Slot* slot = c ? c->slot(slotId) : nullptr;
            return c && slot ? QStringLiteral("%1.%2").arg(c->relativePath(), slot->name())
                             : QStringLiteral("%1.%2").arg(QString::number(comp), QString::number(slotId));
        };
        return QStringLiteral("%1 -> %2").arg(end(from, quint8(key >> 24)), end(to, quint8(key)));
    };
    QStringList lostLinks;
    for (quint64 key : sent.links) {
        if (!running.contains(key))
            lostLinks << linkText(key);
    }
    QStringList otherLinks;
    for (quint64 key : running) {
        if (!sent.links.contains(key))
            otherLinks << linkText(key);
    }
    // A QSet has no defined order. Sorting keeps the message the same from run to run, including
    // which five links someOf() shows.
    lostLinks.sort();
    otherLinks.sort();
    QStringList parts;
    if (!missing.isEmpty())
        parts << tr("it lacks the components %1").arg(someOf(missing));
    if (!renamed.isEmpty())
        parts << tr("it names components otherwise: %1").arg(someOf(renamed));
    if (!extra.isEmpty())
        parts << tr("it has components that were not sent (ids %1)").arg(someOf(extra));
    if (!retyped.isEmpty())
        parts << tr("components have other types: %1").arg(someOf(retyped));
    if (!moved.isEmpty())
        parts << tr("components are elsewhere in the tree: %1").arg(someOf(moved));
    if (!values.isEmpty())
        parts << tr("configuration values differ: %1").arg(someOf(values));
    if (!lostLinks.isEmpty())
        parts << tr("it lacks the links %1").arg(someOf(lostLinks));
    if (!otherLinks.isEmpty())
        parts << tr("it has links that were not sent: %1").arg(someOf(otherLinks));
    if (!sent.refusal.isEmpty())
        parts.append(tr("a controller cannot load the application sent: %1").arg(sent.refusal));
    return parts.join(QStringLiteral("; "));
}

} // namespace ControllerFiles
