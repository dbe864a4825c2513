#pragma once

// A kit descriptor ("kit.xml") held in memory and edited in place, so that
// everything the program does not know is written back unchanged.

#include <QDomDocument>
#include <QList>
#include <QObject>

struct KitDependency
{
    bool checked = true;
    QString kitName;
    QString constraint;
};

// The names the Sedona compiler accepts, as it checks them: a kit name of
// letters, digits and '_' (here also starting with a letter, as the kit
// catalogue reads kit files, and at most 64 characters, as it becomes a
// folder name), a vendor name of letters and digits (at most 31). Each gives
// the reason a name is refused, or an empty string.
QString kitNameProblem(const QString& name);
QString vendorNameProblem(const QString& vendor);

struct KitSource
{
    QString dir;
    QString testOnly = QStringLiteral("false");
};

class KitXmlUtil : public QObject
{
public:
    explicit KitXmlUtil(QObject* parent = nullptr);
    ~KitXmlUtil() override;

    bool load(const QString& path);
    bool setContent(const QByteArray& data);
    // Writes the document; false (with errorString()) when it cannot be
    // written or when no descriptor is loaded, so that a file that did not
    // parse is never replaced by an empty one.
    bool save(const QString& path);
    QString errorString() const { return m_error; }
    void newDocument(const QString& dataDir);

    QString rootAttribute(const QString& name, const QString& defaultValue = QString());
    bool hasRootAttribute(const QString& name);
    void setRootAttribute(const QString& name, const QString& value);
    void removeRootAttribute(const QString& name);
    QList<KitDependency> dependencyList();
    void setDependencyList(const QList<KitDependency>& list);
    QList<KitSource> sourceList();
    void setSourceList(const QList<KitSource>& list);

    QDomDocument& document() { return doc(); }

private:
    QDomDocument& doc();
    QDomElement root();
    // Replaces the root's direct children of the tag by the new elements, in
    // their order, where the first old one stood.
    void replaceElements(const QString& tag, const QList<QDomElement>& elements);

    QDomDocument* m_document = nullptr;
    QString m_error;
    bool m_parseFailed = false;
};
