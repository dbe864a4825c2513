/*
 * Holds the session file as an XML tree: a root with version, session id and font, then a list of
 * components, each found by its path and holding one note as CDATA. loadData starts the download,
 * and onSessionDownloadDone puts the parsed file in place of the local tree and applies earlier
 * local changes to it again. setNote and setFont change only the tree in memory; saveData uploads
 * all of it. Both transfers end in a slot, so a true result from loadData or saveData does not
 * mean that the data has arrived.
 */
#include "session_data.h"

#include "isedona_data.h"
#include "isox_commander.h"

#include "logger.h"

#include <QDomCDATASection>
#include <QDomImplementation>
#include <QRandomGenerator>

const char* const SessionData::RemoteFileName = "zel_session.xml";
const char* const SessionData::SessionIdPrefix = "ZEL_SESSION_";
const char* const SessionData::SessionAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

namespace {

// These tag and attribute names are the file format. Renaming one makes the matching content of
// files already stored on controllers unreadable.
const QString RootTag = QStringLiteral("ZelSession");
const QString ComponentsTag = QStringLiteral("Components");
const QString ComponentTag = QStringLiteral("Component");
const QString NoteTag = QStringLiteral("Note");
const QString VersionAttr = QStringLiteral("version");
const QString SessionIdAttr = QStringLiteral("sessionID");
const QString FontAttr = QStringLiteral("font");
const QString PathAttr = QStringLiteral("path");

// Paths are compared exactly, and the first match wins. A null list element has no children, so it
// simply gives a null result.
QDomElement findComponent(const QDomElement& components, const QString& path)
{
    for (QDomElement e = components.firstChildElement(ComponentTag); !e.isNull();
         e = e.nextSiblingElement(ComponentTag)) {
        if (e.attribute(PathAttr) == path)
            return e;
    }
    return QDomElement();
}

QString newSessionId()
{
    // The result is the 12-character prefix and 8 random characters, 20 in all. The bound is
    // exclusive, so the index runs from 0 to 61 and must change together with the 62 characters of
    // the alphabet.
    QString id = QString::fromLatin1(SessionData::SessionIdPrefix);
    for (int i = 0; i < 8; ++i)
        id += QLatin1Char(SessionData::SessionAlphabet[QRandomGenerator::global()->bounded(62)]);
    return id;
}

} // namespace

SessionData::SessionData(ISedonaData* data, QObject* parent)
    : QObject(parent)
    , m_data(data)
{
    // Queued, so the download starts from the event loop after the code that announced the
    // application component has returned.
    if (data)
        connect(data, &ISedonaData::appComponentLoaded, this, &SessionData::loadData, Qt::QueuedConnection);
}

SessionData::~SessionData()
{
    LOG_TRACE() << "destructor";
}

QDomDocument* SessionData::document()
{
    // The document is made on first use, so m_document stays null while there is nothing to hold.
    // The policy is global to Qt's DOM classes: characters that XML does not allow are dropped
    // when nodes are created.
    if (!m_document) {
        QDomImplementation::setInvalidDataPolicy(QDomImplementation::DropInvalidChars);
        m_document = std::make_unique<QDomDocument>();
    }
    return m_document.get();
}

bool SessionData::loadData()
{
    LOG_DEBUG() << "start to load session data from controller ...";
    // The flag stays set after a complete read, so later calls do not fetch the file again. The
    // failures below return before it is set, which leaves the way open for another try.
    if (m_loadingStarted)
        return true;
    if (!m_data) {
        LOG_WARN() << "invalid pointer to SedonaData, give up session data loading";
        return false;
    }
    ISoxCommander* commander = m_data->commander();
    if (!commander) {
        LOG_WARN() << "invalid pointer to SoxCommander, give up session data loading";
        return false;
    }
    IFileTransfer* transfer = commander->createFileTransfer(QString(), QString::fromLatin1(RemoteFileName));
    if (!transfer) {
        LOG_WARN() << "can not create FileTransfer instance";
        return false;
    }
    // Connected before get(), so that a transfer that ends at once is still noticed.
    connect(transfer, &IFileTransfer::transferDone, this, &SessionData::onSessionDownloadDone);
    // Set before the read starts: a read that fails at once clears it again,
    // so that the next save tries once more.
    m_loadingStarted = true;
    transfer->get();
    return true;
}

void SessionData::onSessionDownloadDone(QByteArray buffer, bool transferCompleted)
{
    if (!transferCompleted) {
        // Allow the next save to read the file again; until then nothing is uploaded.
        LOG_WARN() << "session data download is not complete, saving waits for a complete one";
        m_loadingStarted = false;
        return;
    }
    m_downloaded = true;
    // With an empty file the local tree stays in use. It already contains the pending notes and
    // font, so there is nothing to apply again.
    if (buffer.isEmpty()) {
        m_pendingNotes.clear();
        m_pendingFont.clear();
        return;
    }

    // Parsed into a separate document, so that a failed parse leaves the current one as it was.
    auto parsed = std::make_unique<QDomDocument>();
    QDomImplementation::setInvalidDataPolicy(QDomImplementation::DropInvalidChars);
    QString message;
    int line = 0;
    int column = 0;
    if (!parsed->setContent(buffer, false, &message, &line, &column)) {
        LOG_ERROR() << "SessionData: parse error at line " << line << ", " << "column " << column << ": "
                    << message;
        return;
    }
    m_document = std::move(parsed);
    // What was changed here before the file arrived goes on top of it.
    for (auto it = m_pendingNotes.cbegin(); it != m_pendingNotes.cend(); ++it)
        applyNote(it.key(), it.value());
    // An empty string means that no font was set locally, and the font from the file is kept.
    if (!m_pendingFont.isEmpty())
        ensureRoot().setAttribute(FontAttr, m_pendingFont);
    m_pendingNotes.clear();
    m_pendingFont.clear();
    emit sessionDataLoaded();
}

bool SessionData::isValid() const
{
    if (!m_document)
        return false;
    const QDomElement root = m_document->documentElement();
    if (root.isNull())
        return false;
    if (root.tagName() != RootTag) {
        LOG_WARN() << "invalid document format";
        return false;
    }
    // A missing attribute reads as an empty string and is refused like any version other than "1".
    const QString version = root.attribute(VersionAttr);
    if (version != QLatin1String("1")) {
        LOG_WARN() << "invalid version value: " << version;
        return false;
    }
    return true;
}

QString SessionData::note(const QString& path) const
{
    if (!isValid())
        return QString();
    // Missing elements need no checks in between: QDom returns null elements, and searching in
    // those gives null again.
    const QDomElement components = m_document->documentElement().firstChildElement(ComponentsTag);
    const QDomElement component = findComponent(components, path);
    if (component.isNull())
        return QString();
    const QDomElement noteElement = component.firstChildElement(NoteTag);
    // A note holding "]]>" is written as several adjoining CDATA sections.
    QString text;
    // Nodes other than CDATA, such as line breaks from indentation, are not part of the note.
    for (QDomNode n = noteElement.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isCDATASection())
            text += n.toCDATASection().data();
    }
    return text;
}

QDomElement SessionData::ensureRoot()
{
    QDomDocument* doc = document();
    QDomElement root = doc->documentElement();
    if (root.isNull()) {
        root = doc->createElement(RootTag);
        doc->appendChild(root);
    }
    // QDomElement is a handle to a shared node, so changes made through the returned copy change
    // the document itself.
    return root;
}

QDomElement SessionData::ensureComponents(QDomElement root)
{
    QDomElement components = root.firstChildElement(ComponentsTag);
    if (components.isNull()) {
        components = document()->createElement(ComponentsTag);
        root.appendChild(components);
    }
    return components;
}

// Finds or creates the component's element and replaces its note, so that each path keeps a single
// entry. It works on the current document only; queueing for a later download is left to
// setNote().
void SessionData::applyNote(const QString& path, const QString& text)
{
    QDomDocument* doc = document();
    QDomElement components = ensureComponents(ensureRoot());
    QDomElement component = findComponent(components, path);
    if (component.isNull()) {
        component = doc->createElement(ComponentTag);
        components.appendChild(component);
    }
    component.setAttribute(PathAttr, path);
    QDomElement noteElement = component.firstChildElement(NoteTag);
    if (noteElement.isNull()) {
        noteElement = doc->createElement(NoteTag);
        component.appendChild(noteElement);
    }
    // A CDATA section cannot hold "]]>": such a note is split into adjoining
    // sections between "]]" and ">", which note() joins again.
    const QStringList pieces = text.split(QStringLiteral("]]>"));
    QStringList sections;
    for (int i = 0; i < pieces.size(); ++i) {
        QString piece = pieces.at(i);
        if (i > 0)
            piece.prepend(QLatin1Char('>'));
        if (i < pieces.size() - 1)
            piece.append(QStringLiteral("]]"));
        sections.append(piece);
    }
    QDomCDATASection first;
    // Surplus sections of the old note are collected first and removed afterwards, because
    // removing a node inside the loop would cut off its nextSibling(). Without the removal, the
    // tail of a longer old note would follow the new text.
    QList<QDomNode> extra;
    for (QDomNode n = noteElement.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isCDATASection())
            continue;
        if (first.isNull())
            first = n.toCDATASection();
        else
            extra.append(n);
    }
    for (QDomNode& n : extra)
        noteElement.removeChild(n);
    if (first.isNull()) {
        first = doc->createCDATASection(QString());
        noteElement.appendChild(first);
    }
    first.setData(sections.first());
    // Each section goes directly after the one before it, which keeps the order that note() relies
    // on when joining.
    QDomNode previous = first;
    for (int i = 1; i < sections.size(); ++i) {
        QDomCDATASection next = doc->createCDATASection(sections.at(i));
        noteElement.insertAfter(next, previous);
        previous = next;
    }
}

bool SessionData::setNote(const QString& path, const QString& text)
{
    if (!document())
        return false;
    // The change goes into the tree at once, so it can be used before the download ends. The extra
    // copy is needed because the download replaces that tree; a later note for the same path
    // overwrites the earlier copy.
    applyNote(path, text);
    if (!m_downloaded)
        m_pendingNotes.insert(path, text);
    return true;
}

void SessionData::setFont(const QFont& font)
{
    const QString text = font.toString();
    ensureRoot().setAttribute(FontAttr, text);
    // Kept for the same reason as a pending note: the downloaded document would otherwise bring
    // back its own font.
    if (!m_downloaded)
        m_pendingFont = text;
}

QFont SessionData::font() const
{
    // Without a document or a stored font this stays the default QFont.
    QFont result;
    if (m_document) {
        const QDomElement root = m_document->documentElement();
        const QString text = root.attribute(FontAttr);
        if (!root.isNull() && !text.isEmpty())
            result.fromString(text);
    }
    return result;
}

QString SessionData::toXml() const
{
    return m_document ? m_document->toString(1) : QString();
}

bool SessionData::saveData()
{
    if (!m_document)
        return false;

    // Completes the parts that a locally created tree lacks. An existing session id is kept, so
    // the id stays the same over repeated saves.
    QDomElement root = ensureRoot();
    if (!root.hasAttribute(VersionAttr))
        root.setAttribute(VersionAttr, QStringLiteral("1"));
    if (!root.hasAttribute(SessionIdAttr))
        root.setAttribute(SessionIdAttr, newSessionId());
    ensureComponents(root);

    if (!m_data) {
        LOG_WARN() << "invalid pointer to SedonaData";
        return false;
    }
    ISoxCommander* commander = m_data->commander();
    if (!commander) {
        LOG_WARN() << "invalid pointer to SoxCommander";
        return false;
    }
    // The refused save is not repeated by itself: once the read has completed, the caller has to
    // call saveData() again.
    if (!m_downloaded) {
        // Uploading now would replace the controller's notes with ours alone.
        LOG_WARN() << "session data not read from the controller yet, save refused";
        if (!m_loadingStarted)
            loadData();
        return false;
    }

    IFileTransfer* transfer = commander->createFileTransfer(QString(), QString::fromLatin1(RemoteFileName));
    if (!transfer) {
        LOG_WARN() << "can not create FileTransfer instance";
        return false;
    }
    connect(transfer, &IFileTransfer::transferDone, this, &SessionData::onSessionSaved);
    transfer->put(m_document->toString(1));
    // True means that the upload was started; its outcome comes as sessionDataSaved or
    // sessionDataSaveFailed.
    return true;
}

void SessionData::onSessionSaved(QByteArray, bool transferCompleted)
{
    if (transferCompleted) {
        LOG_DEBUG() << "session data saved";
        emit sessionDataSaved();
    } else {
        LOG_WARN() << "session data upload is not complete, changes kept";
        emit sessionDataSaveFailed();
    }
}

bool SessionData::onCompPathChanged(const QString& oldPath, const QString& newPath)
{
    if (oldPath == newPath || !m_document)
        return false;
    const QDomElement root = m_document->documentElement();
    if (root.isNull())
        return false;
    const QDomElement components = root.firstChildElement(ComponentsTag);
    if (components.isNull())
        return false;
    // Only the entry with exactly this path is changed. Notes of components below it keep their
    // old paths until this is called for each of them. True is returned even if no note had the
    // old path.
    QDomElement component = findComponent(components, oldPath);
    if (!component.isNull())
        component.setAttribute(PathAttr, newPath);
    // The pending copy has to move too, or the download would apply the note under the old path
    // again.
    if (!m_downloaded && m_pendingNotes.contains(oldPath))
        m_pendingNotes.insert(newPath, m_pendingNotes.take(oldPath));
    return true;
}
