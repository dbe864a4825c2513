/*
 * Reads, edits and writes the XML document behind a kit descriptor, and checks kit and vendor
 * names. A document comes from load() or setContent(), or from newDocument() as a template; the
 * getters and setters then work on its root element, and save() writes it. Without a root the
 * getters return defaults or empty lists and the setters do nothing. Dependencies and sources are
 * read into plain lists and written back as whole lists through replaceElements(), which keeps the
 * other nodes in place.
 */
#include "kit_xml_util.h"

#include "kit_db.h"
#include "kit_part.h"
#include "logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace {

// The first character that is not one of the allowed ones, quoted.
QString firstRefused(const QString& text, bool allowUnderscore)
{
    // The ranges are plain ASCII, so accented letters and digits of other scripts are refused too.
    for (const QChar c : text) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        // A blank is spelled out because a quoted one is hard to see in a message.
        if (!plain && !(allowUnderscore && c == QLatin1Char('_')))
            return c == QLatin1Char(' ') ? QCoreApplication::translate("KitXmlUtil", "a blank") : QStringLiteral("'%1'").arg(c);
    }
    return QString();
}

} // namespace

// Returns an empty string for a valid name, otherwise the first problem found. The empty test must
// come first, because at(0) below needs a character.
QString kitNameProblem(const QString& name)
{
    if (name.isEmpty())
        return QCoreApplication::translate("KitXmlUtil", "the kit name is empty.");
    const QString refused = firstRefused(name, true);
    if (!refused.isEmpty())
        return QCoreApplication::translate("KitXmlUtil", "%1 is not allowed in a kit name; use letters, digits and '_'.")
            .arg(refused);
    // Just letters, digits and '_' get this far, so ruling out the last two leaves a letter: 1abc
    // is refused here, abc1 passes.
    const QChar first = name.at(0);
    if (first == QLatin1Char('_') || first.isDigit())
        return QCoreApplication::translate("KitXmlUtil", "a kit name starts with a letter.");
    if (name.size() > 64)
        return QCoreApplication::translate("KitXmlUtil", "a kit name has at most 64 characters.");
    return QString();
}

// Stricter than a kit name in that '_' is refused, looser in that a leading digit is allowed; 31
// characters pass, 32 do not.
QString vendorNameProblem(const QString& vendor)
{
    if (vendor.isEmpty())
        return QCoreApplication::translate("KitXmlUtil", "the vendor name is empty.");
    const QString refused = firstRefused(vendor, false);
    if (!refused.isEmpty())
        return QCoreApplication::translate("KitXmlUtil", "%1 is not allowed in a vendor name; use letters and digits.")
            .arg(refused);
    if (vendor.size() > 31)
        return QCoreApplication::translate("KitXmlUtil", "a vendor name has at most 31 characters.");
    return QString();
}

KitXmlUtil::KitXmlUtil(QObject* parent) : QObject(parent) {}

KitXmlUtil::~KitXmlUtil() { delete m_document; }

// Creates the document on first use. The reference is good until newDocument() replaces the
// object.
QDomDocument& KitXmlUtil::doc()
{
    if (!m_document)
        m_document = new QDomDocument;
    return *m_document;
}

QDomElement KitXmlUtil::root() { return doc().documentElement(); }

bool KitXmlUtil::load(const QString& path)
{
    // A path that is no file, or one that cannot be opened, leaves the document held so far
    // unchanged.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_WARN() << "open file " << path << " failed: " << file.errorString();
        return false;
    }
    return setContent(file.readAll());
}

bool KitXmlUtil::setContent(const QByteArray& data)
{
    doc().clear();
    m_parseFailed = false;
    QString message;
    int line = 0;
    int column = 0;
    // The bytes are decoded as UTF-8 before parsing, and namespace processing is off, so tag names
    // are compared as written.
    if (!doc().setContent(QString::fromUtf8(data), false, &message, &line, &column)) {
        // save() refuses while this is set, so what is left of a failed parse does not overwrite
        // the file.
        m_parseFailed = true;
        LOG_ERROR() << "KitXmlUtil: parse error at line " << line << ", " << "column " << column << ": "
                    << message;
        return false;
    }
    if (root().tagName() != QLatin1String("sedonaKit")) {
        LOG_ERROR() << "invalid kit.mxl data format";
        return false;
    }
    return true;
}

bool KitXmlUtil::save(const QString& path)
{
    m_error.clear();
    if (root().isNull() || m_parseFailed) {
        m_error = QStringLiteral("no kit descriptor to save");
        LOG_WARN() << "save file " << path << "failed: " << m_error;
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target in commit(); on the error
    // returns below, the file on disk keeps its former content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = file.errorString();
        LOG_WARN() << "save file " << path << "failed: " << m_error;
        return false;
    }
    const QByteArray bytes = doc().toByteArray(1);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        m_error = file.errorString();
        LOG_WARN() << "save file " << path << "failed: " << m_error;
        return false;
    }
    return true;
}

// Builds the template: a dependency on sys if a data folder is given, and the kit folder as
// source. It sets no name or vendor, which the form detects through hasRootAttribute().
void KitXmlUtil::newDocument(const QString& dataDir)
{
    delete m_document;
    m_document = new QDomDocument;
    m_parseFailed = false;
    QDomElement kit = doc().createElement(QStringLiteral("sedonaKit"));
    doc().appendChild(kit);
    if (!dataDir.isEmpty()) {
        QString constraint = QStringLiteral("1.0.45+");
        if (KitDB* db = KitDB::getInstance(dataDir)) {
            db->allKitNames(); // reads the kits folder on first use
            QList<KitPart*> sys = db->kitsByName(QStringLiteral("sys"));
            if (!sys.isEmpty()) {
                std::stable_sort(sys.begin(), sys.end(), &KitPart::isNewerThan);
                // The sort runs newest to oldest, so with sys 1.0.50 and 1.2.28 the entry reads
                // "sys 1.0.50+". The preset constraint stays if there is no local sys.
                constraint = sys.last()->version().toString() + QLatin1Char('+');
            }
        }
        QDomElement depend = doc().createElement(QStringLiteral("depend"));
        depend.setAttribute(QStringLiteral("on"), QStringLiteral("sys %1").arg(constraint));
        kit.appendChild(depend);
    }
    QDomElement source = doc().createElement(QStringLiteral("source"));
    source.setAttribute(QStringLiteral("dir"), QStringLiteral("."));
    kit.appendChild(source);
}

QString KitXmlUtil::rootAttribute(const QString& name, const QString& defaultValue)
{
    const QDomElement r = root();
    // An attribute that is present but empty returns the empty text, not the default.
    return r.isNull() ? defaultValue : r.attribute(name, defaultValue);
}

bool KitXmlUtil::hasRootAttribute(const QString& name)
{
    const QDomElement r = root();
    return !r.isNull() && r.hasAttribute(name);
}

void KitXmlUtil::setRootAttribute(const QString& name, const QString& value)
{
    QDomElement r = root();
    if (!r.isNull())
        r.setAttribute(name, value);
}

void KitXmlUtil::removeRootAttribute(const QString& name)
{
    QDomElement r = root();
    if (!r.isNull())
        r.removeAttribute(name);
}

QList<KitDependency> KitXmlUtil::dependencyList()
{
    QList<KitDependency> result;
    const QDomElement r = root();
    if (r.isNull())
        return result;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QDomNodeList depends = r.elementsByTagName(QStringLiteral("depend"));
    for (int i = 0; i < depends.size(); ++i) {
        const QString on = depends.at(i).toElement().attribute(QStringLiteral("on"));
        const QStringList parts = on.split(blanks, Qt::SkipEmptyParts);
        // An entry without a constraint, such as "sys" alone, is left out of the list.
        if (parts.size() < 2) {
            LOG_WARN() << "invalid dependency string: " << on;
            continue;
        }
        KitDependency dependency;
        dependency.kitName = parts.first();
        const QString trimmed = on.trimmed();
        // Everything after the first word is the constraint, with its inner blanks kept: from "sys
        // 1.0.45+", mid(3) is "  1.0.45+" and trimming gives "1.0.45+".
        dependency.constraint = trimmed.mid(trimmed.indexOf(parts.first()) + parts.first().size()).trimmed();
        result << dependency;
    }
    return result;
}

void KitXmlUtil::replaceElements(const QString& tag, const QList<QDomElement>& elements)
{
    QDomElement r = root();
    if (r.isNull())
        return;
    QDomElement first = r.firstChildElement(tag);
    // The node before the first match marks where the new elements go. It cannot be a match
    // itself, so the removal loop leaves it in the tree.
    QDomNode anchor = first.isNull() ? QDomNode() : first.previousSibling();
    while (!first.isNull()) {
        // The next match is fetched before the removal, since a removed node has lost its
        // siblings.
        QDomElement next = first.nextSiblingElement(tag);
        r.removeChild(first);
        first = next;
    }
    for (const QDomElement& e : elements) {
        if (!anchor.isNull()) {
            r.insertAfter(e, anchor);
        } else {
            // No anchor means that there was no match or that it was the first child; the new
            // elements then go ahead of the first remaining element. Otherwise, children a,
            // depend, source with two new depends become a, depend, depend, source.
            const QDomElement firstChild = r.firstChildElement();
            if (!firstChild.isNull())
                r.insertBefore(e, firstChild);
            else
                r.insertBefore(e, r.firstChild());
        }
        // The next one follows this one: the list keeps its order.
        anchor = e;
    }
}

void KitXmlUtil::setDependencyList(const QList<KitDependency>& list)
{
    if (root().isNull())
        return;
    QList<QDomElement> elements;
    for (const KitDependency& d : list) {
        if (!d.checked)
            continue;
        QDomElement e = doc().createElement(QStringLiteral("depend"));
        // The two-argument arg() fills both places in one pass, so a percent sign in the name is
        // not taken for a place marker.
        e.setAttribute(QStringLiteral("on"), QStringLiteral("%1 %2").arg(d.kitName, d.constraint));
        elements << e;
    }
    replaceElements(QStringLiteral("depend"), elements);
}

QList<KitSource> KitXmlUtil::sourceList()
{
    QList<KitSource> result;
    const QDomElement r = root();
    if (r.isNull())
        return result;
    const QDomNodeList sources = r.elementsByTagName(QStringLiteral("source"));
    for (int i = 0; i < sources.size(); ++i) {
        const QDomElement e = sources.at(i).toElement();
        result << KitSource{e.attribute(QStringLiteral("dir")),
                            e.attribute(QStringLiteral("testOnly"), QStringLiteral("false"))};
    }
    return result;
}

void KitXmlUtil::setSourceList(const QList<KitSource>& list)
{
    if (root().isNull())
        return;
    QList<QDomElement> elements;
    for (const KitSource& s : list) {
        QDomElement e = doc().createElement(QStringLiteral("source"));
        e.setAttribute(QStringLiteral("dir"), s.dir);
        // The attribute is written just for true; sourceList() reads a missing one as "false", so
        // the value survives a round trip.
        if (s.testOnly.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            e.setAttribute(QStringLiteral("testOnly"), QStringLiteral("true"));
        elements << e;
    }
    replaceElements(QStringLiteral("source"), elements);
}
