#pragma once

#include <QDomElement>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class ComponentType;
class ICustomViewFactory;

// Reads "manifest.xml" of the plug-ins folder once, maps component types to
// custom-view plug-in libraries by wildcard keys and loads their factories.
class PluginManager
{
public:
    static PluginManager& instance();
    virtual ~PluginManager();

    ICustomViewFactory* getViewFactoryFor(ComponentType* type);
    bool hasPluginFor(ComponentType* type);
    QString getPluginFilePath(ComponentType* type);
    QVariant configValue(ComponentType* type, const QString& key);

    void loadPluginsManifest();
    ICustomViewFactory* loadViewFactory(const QString& path);

    // Mapping keys in their order ("kit/type" wildcard patterns).
    QStringList keys() const;
    // Forgets the mappings and reads the manifest again (tests point the
    // application folder elsewhere between cases).
    void reloadForTesting();

    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

private:
    PluginManager();
    // The mapping element of the type; null when none matches.
    QDomElement mappingFor(ComponentType* type) const;
    static QString typeText(ComponentType* type);

    QList<QPair<QString, QDomElement>> m_mappings;
    QDomDocument m_doc;
};
