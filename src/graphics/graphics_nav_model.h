#pragma once

// The navigation file "grNav.xml" of a device's graphics folder: the folder
// tree of its pages in the navigation tree's order, the home page, whether
// the web pages show their tree at start, and the date-time component.

#include <QDomDocument>
#include <QString>

#include <memory>

class TreeItem;

class GraphicsNavModel
{
public:
    // Roles of the navigation tree's graphics items.
    enum Roles { DisplayRole = 0, PathRole = 33, HomeRole = 34 };

    GraphicsNavModel();
    virtual ~GraphicsNavModel();

    void load(const QString& hostPath);
    bool save(const QString& hostPath, TreeItem* graphicsRoot);
    bool saveData(const QString& hostPath, QDomDocument* doc);
    QDomDocument* document() const { return m_doc.get(); }

    static QString homePage(const QString& hostPath);
    static QString topGroupName(const QString& hostPath);
    static bool isVisibleAtStart(const QString& hostPath);
    static bool toggleVisibilityAtStart(const QString& hostPath);
    static QString dateTimeObjectPath(const QString& hostPath);
    static bool setDateTimeObjectPath(const QString& hostPath, const QString& compPath);
    static bool renameItem(const QString& hostPath, const QString& oldPath, const QString& newPath, bool isGroup);

    // The navigation file of a device.
    static QString filePath(const QString& hostPath);

private:
    std::unique_ptr<QDomDocument> m_doc;
};
