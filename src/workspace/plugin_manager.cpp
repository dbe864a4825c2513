/*
 * Keeps an ordered list of wildcard keys with their manifest elements and answers lookups for one
 * component type at a time. A lookup turns the type into a "kit/type" text, takes the first key
 * that matches and reads that element: either a library path, resolved inside the plug-ins folder,
 * or a nested configuration value. Opening a view factory goes through the same path resolution.
 * The constructor fills the list on first use of the singleton, so lookups need no load call
 * before them.
 */
#include "plugin_manager.h"

#include "app_paths.h"
#include "component_type.h"
#include "i_data_handle.h"
#include "kit.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QPluginLoader>
#include <QRegularExpression>

PluginManager& PluginManager::instance()
{
    static PluginManager manager;
    return manager;
}

PluginManager::PluginManager()
{
    loadPluginsManifest();
}

PluginManager::~PluginManager()
{
    LOG_TRACE() << "destructor";
}

void PluginManager::reloadForTesting()
{
    // Cleared first because loading merges into the list and returns early on failure, which would
    // leave the old mappings in force.
    m_mappings.clear();
    m_doc = QDomDocument();
    loadPluginsManifest();
}

QStringList PluginManager::keys() const
{
    QStringList result;
    for (const auto& m : m_mappings)
        result << m.first;
    return result;
}

void PluginManager::loadPluginsManifest()
{
    const QString path = pluginsDir().absoluteFilePath(QStringLiteral("manifest.xml"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // No plug-in ships: a missing manifest is the usual case.
        if (!file.exists())
            LOG_INFO() << "PluginManager: no plug-in manifest " + path;
        else
            LOG_ERROR() << "PluginManager: can not read file " + path + ": " + file.errorString();
        return;
    }
    QString message;
    int line = 0;
    int column = 0;
    QDomDocument doc;
    if (!doc.setContent(&file, false, &message, &line, &column)) {
        LOG_ERROR() << QStringLiteral("PluginManager: plugin manifest file parsing error at line %1, column %2: %3")
                           .arg(QString::number(line), QString::number(column), message);
        return;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("PluginsManifest")) {
        LOG_ERROR() << "PluginManager: root node is invalid: " + root.tagName();
        return;
    }
    const QDomNodeList mappingsList = root.elementsByTagName(QStringLiteral("mappings"));
    if (mappingsList.size() != 1) {
        LOG_ERROR() << "PluginManager: mappings node size is invalid: " + QString::number(mappingsList.size());
        return;
    }
    // Reached only once the checks have passed: a missing or rejected manifest returns earlier and
    // leaves the stored document and mappings as they were.
    m_doc = doc;
    const QDomNodeList mappings = mappingsList.at(0).toElement().elementsByTagName(QStringLiteral("mapping"));
    for (int i = 0; i < mappings.size(); ++i) {
        const QDomElement e = mappings.at(i).toElement();
        const QString key = QStringLiteral("%1/%2").arg(e.attribute(QStringLiteral("kitName"), QStringLiteral("*")),
                                                        e.attribute(QStringLiteral("compName"), QStringLiteral("*")));
        // A repeated key takes the later element but keeps the earlier position, and position
        // decides which of several matching keys wins.
        bool replaced = false;
        for (auto& m : m_mappings) {
            if (m.first == key) {
                m.second = e;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            m_mappings.append({key, e});
    }
}

QString PluginManager::typeText(ComponentType* type)
{
    const QString kitName = type->kit() ? type->kit()->name() : QString();
    return kitName + QLatin1Char('/') + type->name();
}

QDomElement PluginManager::mappingFor(ComponentType* type) const
{
    if (!type)
        return {};
    const QString text = typeText(type);
    for (const auto& m : m_mappings) {
        // Wildcards in the Unix shell sense, matched against the whole text;
        // the key's slash separates kit and type, so '*' need not cross it.
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
            m.first, QRegularExpression::UnanchoredWildcardConversion));
        // Without the anchors the key "control/Add" would also match the type text "control/Add2".
        const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()));
        if (anchored.match(text).hasMatch())
            return m.second;
    }
    return {};
}

QString PluginManager::getPluginFilePath(ComponentType* type)
{
    if (!type) {
        LOG_WARN() << "PluginManager: component type is NULL";
        return {};
    }
    const QDomElement mapping = mappingFor(type);
    if (mapping.isNull()) {
        LOG_TRACE() << "PluginManager: can not find plugin mapping for component " + typeText(type);
        return {};
    }
    const QString pluginPath = mapping.attribute(QStringLiteral("pluginPath"));
    if (pluginPath.isEmpty()) {
        LOG_INFO() << "PluginManager: can not find plugin path for component " + typeText(type);
        return {};
    }
    // The path "a/b/view*.so" gives the folder "a/b" and the file pattern "view*.so"; a path
    // without a slash leaves the folder empty, which means the plug-ins folder itself.
    QStringList parts = pluginPath.split(QLatin1Char('/'));
    const QString pattern = parts.takeLast();
    const QString relativeDir = parts.join(QLatin1Char('/'));
    const QDir root = pluginsDir();
    const QString rootPath = root.canonicalPath();
    QDir dir(root.absoluteFilePath(relativeDir));
    // The plug-in folder of a mapping must stay inside the plug-ins folder:
    // a library loaded from anywhere else would run foreign code.
    const QString canonical = dir.canonicalPath();
    // canonicalPath resolves links and "..", and is empty for a missing folder. The added slash
    // keeps a sibling such as "plugins-old" from passing as part of "plugins".
    if (!dir.exists() || canonical.isEmpty()
        || (canonical != rootPath && !canonical.startsWith(rootPath + QLatin1Char('/')))) {
        LOG_WARN() << "PluginManager: invalid relative plugin dir: " + relativeDir;
        return {};
    }
    QString result;
    if (pattern.isEmpty()) {
        LOG_ERROR() << "PluginManager: plugin file name is empty";
    } else {
        // Name order makes the choice among several matches repeatable: the first one that passes
        // both tests below is used.
        const QStringList files =
            dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        if (files.isEmpty()) {
            LOG_ERROR() << "PluginManager: can not find plugin file for " + pattern;
        } else {
            for (const QString& f : files) {
                const QFileInfo info(dir.absoluteFilePath(f));
                const QString target = info.canonicalFilePath();
                // A link out of the plug-ins folder is refused like a "../" path.
                if (!target.startsWith(rootPath + QLatin1Char('/')))
                    continue;
                // isLibrary judges by the file name alone; whether the file really loads shows
                // only in loadViewFactory.
                if (QLibrary::isLibrary(f)) {
                    result = info.absoluteFilePath();
                    break;
                }
            }
        }
    }
    if (result.isEmpty())
        LOG_ERROR() << "PluginManager: can not find valid plugin file for " + pattern;
    return result;
}

// Resolves the path without opening the library, so true does not promise that getViewFactoryFor
// returns a factory.
bool PluginManager::hasPluginFor(ComponentType* type)
{
    const QString path = getPluginFilePath(type);
    return !path.isEmpty() && QFile::exists(path);
}

ICustomViewFactory* PluginManager::getViewFactoryFor(ComponentType* type)
{
    const QString path = getPluginFilePath(type);
    if (path.isEmpty())
        return nullptr;
    LOG_INFO() << "PluginManager: start to load plugin file " + path + "for component " + typeText(type);
    return loadViewFactory(path);
}

ICustomViewFactory* PluginManager::loadViewFactory(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    // Destroying this local loader does not unload the library, so the factory stays usable after
    // the return. The root object belongs to the plug-in, not to the caller.
    QPluginLoader loader(path);
    if (!loader.load()) {
        LOG_ERROR() << QStringLiteral("Failed to load plugin %1, error: %2").arg(path, loader.errorString());
        return nullptr;
    }
    QObject* root = loader.instance();
    if (!root) {
        LOG_ERROR() << QStringLiteral("Failed to create plugin(%1) instance, error:%2").arg(path, loader.errorString());
        return nullptr;
    }
    LOG_INFO() << QStringLiteral("Plugin %1 is loaded!").arg(path);
    auto* factory = qobject_cast<ICustomViewFactory*>(root);
    if (!factory) {
        LOG_ERROR() << QStringLiteral("Failed to cast plugin(%1) interface").arg(path);
        return nullptr;
    }
    return factory;
}

// Walks the key's slash-separated names down from the type's mapping, taking the first descendant
// of each name. An attribute may follow a comma: "view/size,width" reads "width" of "size" inside
// "view", while "view/size" and "view/size," read "value".
QVariant PluginManager::configValue(ComponentType* type, const QString& key)
{
    QDomElement current = mappingFor(type);
    if (current.isNull())
        return {};
    QStringList names = key.split(QLatin1Char('/'));
    QString attribute = QStringLiteral("value");
    QString& last = names.last();
    const int comma = last.lastIndexOf(QLatin1Char(','));
    if (comma >= 0) {
        const QString after = last.mid(comma + 1);
        if (!after.isEmpty())
            attribute = after;
        last = last.left(comma);
    }
    for (const QString& name : qAsConst(names)) {
        const QDomNodeList found = current.elementsByTagName(name);
        if (found.isEmpty())
            return {};
        current = found.at(0).toElement();
    }
    // A missing attribute gives a valid variant with an empty string; a missing mapping or element
    // gives an invalid one.
    return QVariant(current.attribute(attribute));
}
