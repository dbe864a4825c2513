/*
 * Reads and writes key maps as XML files and translates command names and Qt key codes into
 * Scintilla's numbers. A map is loaded into one DOM document, from which keybindings() lists the
 * entries of a section, and save() puts changed keys back into that same document before writing
 * it, so whatever else the file holds is kept. m_valid links the two sides: only a document that
 * was parsed and has the right root tag may be saved. The default map lives in the application
 * data folder, all other maps in the user's folder.
 */
#include "keybinding_map.h"

#include "app_paths.h"
#include "logger.h"
#include "plain_name.h"

#include <Qsci/qsciscintillabase.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

namespace {

struct CommandEntry
{
    const char* name;
    int id;
};

// Makes the name and the number from the same token, so the two cannot drift apart.
#define ZEL_CMD(n) {#n, QsciScintillaBase::n}
// The order here is the order commandNames() returns.
const CommandEntry kCommands[] = {
    ZEL_CMD(SCI_CLEAR), ZEL_CMD(SCI_CUT), ZEL_CMD(SCI_PASTE), ZEL_CMD(SCI_COPY), ZEL_CMD(SCI_UNDO),
    ZEL_CMD(SCI_REDO), ZEL_CMD(SCI_SELECTALL), ZEL_CMD(SCI_LINEDOWN), ZEL_CMD(SCI_LINEDOWNEXTEND),
    ZEL_CMD(SCI_LINEDOWNRECTEXTEND), ZEL_CMD(SCI_LINESCROLLDOWN), ZEL_CMD(SCI_LINEUP),
    ZEL_CMD(SCI_LINEUPEXTEND), ZEL_CMD(SCI_LINEUPRECTEXTEND), ZEL_CMD(SCI_LINESCROLLUP),
    ZEL_CMD(SCI_PARADOWN), ZEL_CMD(SCI_PARADOWNEXTEND), ZEL_CMD(SCI_PARAUP), ZEL_CMD(SCI_PARAUPEXTEND),
    ZEL_CMD(SCI_CHARLEFT), ZEL_CMD(SCI_CHARLEFTEXTEND), ZEL_CMD(SCI_CHARLEFTRECTEXTEND),
    ZEL_CMD(SCI_CHARRIGHT), ZEL_CMD(SCI_CHARRIGHTEXTEND), ZEL_CMD(SCI_CHARRIGHTRECTEXTEND),
    ZEL_CMD(SCI_WORDLEFT), ZEL_CMD(SCI_WORDLEFTEXTEND), ZEL_CMD(SCI_WORDRIGHT),
    ZEL_CMD(SCI_WORDRIGHTEXTEND), ZEL_CMD(SCI_WORDLEFTEND), ZEL_CMD(SCI_WORDLEFTENDEXTEND),
    ZEL_CMD(SCI_WORDRIGHTEND), ZEL_CMD(SCI_WORDRIGHTENDEXTEND), ZEL_CMD(SCI_WORDPARTLEFT),
    ZEL_CMD(SCI_WORDPARTLEFTEXTEND), ZEL_CMD(SCI_WORDPARTRIGHT), ZEL_CMD(SCI_WORDPARTRIGHTEXTEND),
    ZEL_CMD(SCI_HOME), ZEL_CMD(SCI_HOMEEXTEND), ZEL_CMD(SCI_HOMERECTEXTEND), ZEL_CMD(SCI_HOMEDISPLAY),
    ZEL_CMD(SCI_HOMEDISPLAYEXTEND), ZEL_CMD(SCI_HOMEWRAP), ZEL_CMD(SCI_HOMEWRAPEXTEND),
    ZEL_CMD(SCI_VCHOME), ZEL_CMD(SCI_VCHOMEEXTEND), ZEL_CMD(SCI_VCHOMERECTEXTEND),
    ZEL_CMD(SCI_VCHOMEWRAP), ZEL_CMD(SCI_VCHOMEWRAPEXTEND), ZEL_CMD(SCI_VCHOMEDISPLAY),
    ZEL_CMD(SCI_VCHOMEDISPLAYEXTEND), ZEL_CMD(SCI_LINEEND), ZEL_CMD(SCI_LINEENDEXTEND),
    ZEL_CMD(SCI_LINEENDRECTEXTEND), ZEL_CMD(SCI_LINEENDDISPLAY), ZEL_CMD(SCI_LINEENDDISPLAYEXTEND),
    ZEL_CMD(SCI_LINEENDWRAP), ZEL_CMD(SCI_LINEENDWRAPEXTEND), ZEL_CMD(SCI_DOCUMENTSTART),
    ZEL_CMD(SCI_DOCUMENTSTARTEXTEND), ZEL_CMD(SCI_DOCUMENTEND), ZEL_CMD(SCI_DOCUMENTENDEXTEND),
    ZEL_CMD(SCI_PAGEUP), ZEL_CMD(SCI_PAGEUPEXTEND), ZEL_CMD(SCI_PAGEUPRECTEXTEND),
    ZEL_CMD(SCI_PAGEDOWN), ZEL_CMD(SCI_PAGEDOWNEXTEND), ZEL_CMD(SCI_PAGEDOWNRECTEXTEND),
    ZEL_CMD(SCI_STUTTEREDPAGEUP), ZEL_CMD(SCI_STUTTEREDPAGEUPEXTEND), ZEL_CMD(SCI_STUTTEREDPAGEDOWN),
    ZEL_CMD(SCI_STUTTEREDPAGEDOWNEXTEND), ZEL_CMD(SCI_DELETEBACK), ZEL_CMD(SCI_DELETEBACKNOTLINE),
    ZEL_CMD(SCI_DELWORDLEFT), ZEL_CMD(SCI_DELWORDRIGHT), ZEL_CMD(SCI_DELWORDRIGHTEND),
    ZEL_CMD(SCI_DELLINELEFT), ZEL_CMD(SCI_DELLINERIGHT), ZEL_CMD(SCI_LINEDELETE), ZEL_CMD(SCI_LINECUT),
    ZEL_CMD(SCI_LINECOPY), ZEL_CMD(SCI_LINETRANSPOSE), ZEL_CMD(SCI_LINEDUPLICATE),
    ZEL_CMD(SCI_LOWERCASE), ZEL_CMD(SCI_UPPERCASE), ZEL_CMD(SCI_CANCEL), ZEL_CMD(SCI_EDITTOGGLEOVERTYPE),
    ZEL_CMD(SCI_NEWLINE), ZEL_CMD(SCI_FORMFEED), ZEL_CMD(SCI_TAB), ZEL_CMD(SCI_BACKTAB),
    ZEL_CMD(SCI_SELECTIONDUPLICATE), ZEL_CMD(SCI_VERTICALCENTRECARET), ZEL_CMD(SCI_MOVESELECTEDLINESUP),
    ZEL_CMD(SCI_MOVESELECTEDLINESDOWN), ZEL_CMD(SCI_SCROLLTOSTART), ZEL_CMD(SCI_SCROLLTOEND),
};
#undef ZEL_CMD

// Built from kCommands on the first call and then shared, so a new command needs only an entry in
// that list.
const QHash<QString, int>& commandTable()
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        for (const CommandEntry& e : kCommands)
            t.insert(QLatin1String(e.name), e.id);
        return t;
    }();
    return table;
}

// Holds only the keys whose Scintilla code has to be looked up; qtKeyToSciKey() handles the rest.
const QHash<int, int>& keyTable()
{
    static const QHash<int, int> table = {
        {Qt::Key_Down, QsciScintillaBase::SCK_DOWN},
        {Qt::Key_Up, QsciScintillaBase::SCK_UP},
        {Qt::Key_Left, QsciScintillaBase::SCK_LEFT},
        {Qt::Key_Right, QsciScintillaBase::SCK_RIGHT},
        {Qt::Key_Home, QsciScintillaBase::SCK_HOME},
        {Qt::Key_End, QsciScintillaBase::SCK_END},
        {Qt::Key_PageUp, QsciScintillaBase::SCK_PRIOR},
        {Qt::Key_PageDown, QsciScintillaBase::SCK_NEXT},
        {Qt::Key_Delete, QsciScintillaBase::SCK_DELETE},
        {Qt::Key_Insert, QsciScintillaBase::SCK_INSERT},
        {Qt::Key_Escape, QsciScintillaBase::SCK_ESCAPE},
        {Qt::Key_Backspace, QsciScintillaBase::SCK_BACK},
        {Qt::Key_Tab, QsciScintillaBase::SCK_TAB},
        {Qt::Key_Enter, QsciScintillaBase::SCK_RETURN},
        // The editing component treats both Return keys as one; without this
        // entry a binding captured from the main Return key would never act.
        {Qt::Key_Return, QsciScintillaBase::SCK_RETURN},
        {Qt::Key_Plus, QsciScintillaBase::SCK_ADD},
        {Qt::Key_Minus, QsciScintillaBase::SCK_SUBTRACT},
        {Qt::Key_Slash, QsciScintillaBase::SCK_DIVIDE},
    };
    return table;
}

const QString kRootTag = QStringLiteral("ZelKeymap");

} // namespace

KeybindingMap::KeybindingMap(QObject* parent) : QObject(parent)
{
    // A static variable runs the registration once, however many maps are made.
    static const int registered = qRegisterMetaType<KeybindingData>("KeybindingData");
    Q_UNUSED(registered);
}

KeybindingMap::~KeybindingMap() { delete m_document; }

// Makes the document on first use, so a null m_document tells save() that nothing was ever loaded.
QDomDocument& KeybindingMap::doc()
{
    if (!m_document)
        m_document = new QDomDocument;
    return *m_document;
}

QString KeybindingMap::defaultKeyMapDir()
{
    return makeSubDirs(QStringLiteral("default_config/KitDev/Keymap"), appDataDir()).absolutePath();
}

QString KeybindingMap::userKeyMapDir()
{
    // Without a settings folder there is no place for user maps (and never
    // the current folder).
    if (!QFileInfo(appDir().filePath(QLatin1String(OrganizationName))).isDir())
        return QString();
    return makeSubDirs(QStringLiteral("Keymap"), kitDevConfigDir()).absolutePath();
}

// "default" is a reserved name for the map in the application data folder. For other names a
// caller must first make sure that userKeyMapDir() is not empty, since a QDir with an empty path
// means the current folder.
QString KeybindingMap::keyMapPath(const QString& mapName)
{
    if (mapName == QLatin1String("default"))
        return QDir(defaultKeyMapDir()).filePath(QStringLiteral("default.keymap"));
    return QDir(userKeyMapDir()).filePath(QStringLiteral("%1.keymap").arg(mapName));
}

// The name becomes part of a file path, so it has to be a plain file name; one that leads to
// another folder is refused before any path is built.
bool KeybindingMap::load(const QString& mapName)
{
    if (!isPlainFileName(mapName)) {
        LOG_WARN() << "invalid keymap name: " << mapName;
        return false;
    }
    if (mapName != QLatin1String("default")) {
        const QString dir = userKeyMapDir();
        // The test for an empty path must come first, because QDir would take it for the current
        // folder, which exists.
        if (dir.isEmpty() || !QDir(dir).exists())
            return false;
    }
    return loadKeyMapFile(keyMapPath(mapName));
}

bool KeybindingMap::loadKeyMapFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // An earlier document may still be held; marking it invalid keeps save() from writing it
        // under the impression that this load worked.
        m_valid = false;
        LOG_WARN() << "open file" << path << " failed:" << file.errorString();
        return false;
    }
    return setContent(file.readAll());
}

// Replaces the document with the parsed data. The map counts as invalid from the start and becomes
// valid only at the end, so each early return leaves it barred from saving.
bool KeybindingMap::setContent(const QByteArray& data)
{
    m_valid = false;
    doc().clear();
    QString message;
    int line = 0;
    int column = 0;
    if (!doc().setContent(QString::fromUtf8(data), false, &message, &line, &column)) {
        LOG_ERROR() << "KeybindingMap: parse error at line " << line << ", " << "column " << column
                    << ": " << message;
        return false;
    }
    // Well-formed XML of another kind parses without error, so the root tag decides whether this
    // is a key map.
    if (doc().documentElement().tagName() != kRootTag) {
        LOG_ERROR() << "invalid keymap data format";
        return false;
    }
    m_valid = true;
    return true;
}

// Uses the first element with the section's name; a missing section gives an empty list, and a
// missing attribute an empty string. The order of the result is the order in the document, on
// which the positions of the keys in save() depend.
QList<KeybindingData> KeybindingMap::keybindings(const QString& section)
{
    QList<KeybindingData> result;
    const QDomNodeList sections = doc().elementsByTagName(section);
    if (sections.isEmpty())
        return result;
    const QDomNodeList maps = sections.at(0).toElement().elementsByTagName(QStringLiteral("KeyMap"));
    for (int i = 0; i < maps.size(); ++i) {
        const QDomElement e = maps.at(i).toElement();
        result.append({e.attribute(QStringLiteral("name")), e.attribute(QStringLiteral("key")),
                       e.attribute(QStringLiteral("cmd"))});
    }
    return result;
}

// Puts the keys into the section by position and writes the whole document to the user's folder.
// Names and commands are left as loaded. The keys go into the document in memory before the file
// is written.
bool KeybindingMap::save(const QString& mapName, const QStringList& keys, const QString& section)
{
    if (!isPlainFileName(mapName))
        return false;
    const QString dirPath = userKeyMapDir();
    const QDir dir(dirPath);
    if (dirPath.isEmpty() || !dir.exists())
        return false;
    // A map that never loaded, or did not parse, is never written.
    if (!m_document || !m_valid)
        return false;
    QDomElement sectionElement = doc().documentElement().firstChildElement(section);
    if (sectionElement.isNull())
        return false;
    int i = 0;
    // Stops at the shorter of the two: with three keys and five entries, the last two entries keep
    // the keys they had.
    for (QDomElement e = sectionElement.firstChildElement(QStringLiteral("KeyMap"));
         !e.isNull() && i < keys.size(); e = e.nextSiblingElement(QStringLiteral("KeyMap")), ++i)
        e.setAttribute(QStringLiteral("key"), keys.at(i));
    return saveKeyMapFile(dir.filePath(QStringLiteral("%1.keymap").arg(mapName)));
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed write
// leaves the earlier map whole.
bool KeybindingMap::saveKeyMapFile(const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        LOG_WARN() << "open file" << path << " failed:" << file.errorString();
        return false;
    }
    // Gives UTF-8, which setContent() expects when the file is read again, with nested elements
    // indented by two spaces.
    const QByteArray bytes = doc().toByteArray(2);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        LOG_WARN() << "open file" << path << " failed:" << file.errorString();
        return false;
    }
    return true;
}

// Returns -1 for a name that is not in kCommands; the comparison is case-sensitive.
int KeybindingMap::commandId(const QString& name)
{
    return commandTable().value(name, -1);
}

QStringList KeybindingMap::commandNames()
{
    QStringList names;
    for (const CommandEntry& e : kCommands)
        names << QLatin1String(e.name);
    return names;
}

int KeybindingMap::qtKeyToSciKey(int key)
{
    const auto it = keyTable().constFind(key);
    if (it != keyTable().constEnd())
        return it.value();
    // Lower-case letters become upper-case ones, for example 97 ("a") becomes 65 ("A"). Other keys
    // without a table entry are passed on unchanged.
    if (key >= 97 && key <= 122)
        return key - 32;
    return key;
}

// Packs a Qt key combination into the form Scintilla expects, with the key in the low 16 bits and
// the modifiers above. Ctrl+S gives 83 + (2 << 16) = 131155.
int KeybindingMap::sciKeyDefinition(int keyCombination)
{
    // Qt keeps the modifiers in the high bits of the same number, so one mask splits the two
    // parts. Modifiers other than the four tested below, such as the keypad flag, are dropped.
    const int modifiers = keyCombination & int(Qt::KeyboardModifierMask);
    const int key = keyCombination & ~int(Qt::KeyboardModifierMask);
    const int sciKey = qtKeyToSciKey(key);
    if (sciKey == -1)
        return -1;
    int sciMods = 0;
    if (modifiers & Qt::ShiftModifier)
        sciMods |= QsciScintillaBase::SCMOD_SHIFT;
    if (modifiers & Qt::ControlModifier)
        sciMods |= QsciScintillaBase::SCMOD_CTRL;
    if (modifiers & Qt::AltModifier)
        sciMods |= QsciScintillaBase::SCMOD_ALT;
    if (modifiers & Qt::MetaModifier)
        sciMods |= QsciScintillaBase::SCMOD_META;
    return sciKey + (sciMods << 16);
}
