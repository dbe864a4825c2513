#pragma once

// Key maps of the code editor: XML files that bind key sequences to Scintilla
// commands by name. "default" ships in "<data>/default_config/KitDev/Keymap";
// the user's map "user" lives in "<settings>/KitDev/Keymap".

#include <QDomDocument>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

struct KeybindingData
{
    QString name;
    QString key;
    QString cmd;
};
Q_DECLARE_METATYPE(KeybindingData)

class KeybindingMap : public QObject
{
public:
    explicit KeybindingMap(QObject* parent = nullptr);
    ~KeybindingMap() override;

    static QString defaultKeyMapDir();
    static QString userKeyMapDir();
    // The file a map name stands for.
    static QString keyMapPath(const QString& mapName);

    bool load(const QString& mapName);
    bool loadKeyMapFile(const QString& path);
    bool setContent(const QByteArray& data);
    QList<KeybindingData> keybindings(const QString& section);
    bool save(const QString& mapName, const QStringList& keys, const QString& section);
    bool saveKeyMapFile(const QString& path);

    // The 98 editing commands by their Scintilla names; -1 for other names.
    static int commandId(const QString& name);
    static QStringList commandNames();
    static int qtKeyToSciKey(int key);
    // A key combination (key code with Qt's modifier flags) as a Scintilla key definition.
    static int sciKeyDefinition(int keyCombination);

private:
    QDomDocument& doc();

    QDomDocument* m_document = nullptr;
    bool m_valid = false;
};
