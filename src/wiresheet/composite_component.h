#pragma once

#include "idatagram_listener.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class BatchComponentLoader;
class ComponentType;
class IComponent;
class ISedonaData;
class Link;
class ProgressDialog;
class QTimer;
class QXmlStreamWriter;
class SedonaProxy;

// One link of a composite as the reader holds it. Ends inside the composite
// carry the refIds of the written components.
struct LinkData
{
    quint16 fromCompId = 0;
    quint8 fromSlotId = 0;
    QString fromSlotName;
    QString fromPath;
    quint16 toCompId = 0;
    quint8 toSlotId = 0;
    QString toSlotName;
    QString toPath;

    bool operator==(const LinkData& other) const;
    bool operator!=(const LinkData& other) const { return !(*this == other); }
};
Q_DECLARE_METATYPE(LinkData*)

// Writes the composite XML ("sedonaComposite") of components held in the
// device data of a connected controller.
class CompositeComponentXmlBuilder
{
public:
    CompositeComponentXmlBuilder(QObject* sedonaProxy, bool recursive);
    virtual ~CompositeComponentXmlBuilder();

    QString build(const QList<IComponent*>& comps, const QHash<QString, QString>& props);

private:
    void addComponentNodes(QXmlStreamWriter& w, const QList<IComponent*>& comps);
    void addComponentNode(QXmlStreamWriter& w, IComponent* comp);
    void addLinkNodes(QXmlStreamWriter& w);
    ISedonaData* deviceData() const;

    QPointer<QObject> m_sedonaProxy;
    bool m_recursive;
    QList<Link*> m_links;
};

// Reads composite XML, checks it against the device's schema, creates its
// components and links on the device and takes them away again.
class CompositeComponent : public QObject
{
    Q_OBJECT

public:
    CompositeComponent(quint16 parentCompId, QObject* sedonaProxy);
    ~CompositeComponent() override;

    void setData(const QByteArray& xml, const QPoint* basePoint = nullptr);
    QPoint basePoint() const;
    QSize size() const;
    QString propValue(const QString& name) const;
    bool isRecursive() const;
    static QString cleanupData(const QString& xml);
    bool validate(QStringList* errors, bool schemaMode);
    void reset();

    const QSet<quint16>& refIds() const { return m_refIds; }
    const QList<LinkData*>& links() const { return m_links; }
    QString refPath(quint16 id, quint8 slotId, const QString& slotName) const;
    quint16 parentCompId() const { return m_parentCompId; }
    bool hasDocument() const { return m_document != nullptr; }
    QString documentText() const;

    // Creation on the device.
    bool create(bool keepExternalLinks);
    bool remove();
    QList<quint16> topLevelCompIds() const;
    bool createComponentObject(const QDomElement& comp, quint16 parentId, QPoint offset);
    bool createChildComponents(const QDomElement& comp, quint16 parentId, QPoint offset);
    ComponentType* componentTypeFromNode(const QDomElement& comp) const;
    QPoint freePositionOffset(quint16 parentId, const QDomElement& comp) const;
    void writeRuntimeProps(quint16 compId, const QDomElement& comp);
    bool isLinkEndValid(quint16 id, const QString& path, const QString& slotName, bool isFrom) const;
    QPair<quint16, quint8> resolveLinkEnd(quint16 id, const QString& path) const;
    const QHash<quint16, quint16>& createdIds() const { return m_createdIds; }
    // The ids of the components this creation made (by its working copy
    // when it has one).
    QSet<quint16> madeIds() const;
    // Components that the same step deletes just before this creation (the
    // moved copy, when a move is undone): their links may still be listed
    // and do not keep a slot from being linked.
    void setGoingIds(const QSet<quint16>& ids) { m_goingIds = ids; }

    // External links.
    QList<LinkData*> externalLinks() const;
    bool loadExternalLinkedComponents();
    CompositeComponent* clone() const;
    bool loadExternalComponents(const QStringList& paths);
    bool selectExternalLinksAndCreate();
    bool isWorkingCopy() const { return m_isWorkingCopy; }
    const QList<LinkData*>& excludedLinks() const { return m_excludedLinks; }
    CompositeComponent* workingCopy() const { return m_workingCopy.get(); }
    // Whether a creation with outside links asks the user which to make
    // (the default). Without asking every outside link that can be made is
    // made, as when a moved source is put back.
    void setAskForExternalLinks(bool ask) { m_askForExternalLinks = ask; }
    // Asks the outside-link question now, before anything of the creation
    // changes the device (a move deletes its source first): the outside
    // components are read, the user answers, and create() then makes what
    // the user chose without asking again. `done` gets true when the user
    // accepted (or there is nothing to ask), false when the creation must
    // not go on; it is called from the event loop, never from this call.
    void askExternalLinksFirst(std::function<void(bool accepted)> done);
    bool hasExternalLinkAnswer() const { return m_answered; }

    // Whether the ids of the document name existing components (the delete
    // command's composite) rather than components still to be created.
    bool createsComponents() const { return m_creates; }

    // Used by the add-reply listener.
    void onComponentCreated(quint16 refId, quint16 id, const QDomElement& comp, quint32 generation);
    void onComponentRefused(quint16 refId, quint32 generation);
    quint32 generation() const { return m_generation; }

signals:
    // A top-level component could not be created (refused by the proxy or
    // answered with an error), or the creation was given up.
    void creationFailed();
    // Every component of the composite exists on the device.
    void componentsCreated();

public slots:
    void createLinks();
    void onDataLoaded(BatchComponentLoader* loader);
    void onDataLoadFailed(BatchComponentLoader* loader);

private:
    QDomElement compositeElement() const;
    void collectRefIds();
    void parseLinks();
    ISedonaData* deviceData() const;
    bool createTopLevel(QPoint offset);
    bool isExcluded(const LinkData* link) const;
    // Runs the outside-link question from the event loop, never inside the
    // caller's handler (an undo, a push, a drop).
    void scheduleExternalLinkSelection();
    // Reports the creation as failed, once per creation.
    void failCreation();
    // The paths of the outside link ends not read yet.
    QStringList externalPathsToLoad() const;
    // Runs the outside-link question; Accepted with the links left out, or
    // Rejected. The caller checks that it still exists afterwards.
    // sourcesGo: the components of the document are deleted first (a move).
    int runExternalLinkQuestion(QList<LinkData*>* excluded, bool sourcesGo = false);
    void keepAnswer(const QList<LinkData*>& excluded);

    std::unique_ptr<QDomDocument> m_document;
    QSet<quint16> m_goingIds;
    quint16 m_parentCompId;
    QPointer<QObject> m_sedonaProxy;
    std::optional<QPoint> m_targetBasePoint;
    QSet<quint16> m_refIds;
    QList<LinkData*> m_links;
    // Links this creation made (taken off m_links).
    QList<LinkData*> m_madeLinks;
    QStringList m_parseErrors;
    QList<quint16> m_duplicateRefIds;

    QHash<quint16, quint16> m_createdIds;
    bool m_keepExternalLinks = true;
    QTimer* m_linkRetryTimer = nullptr;
    quint8 m_linkRetryCount = 0;

    bool m_isWorkingCopy = false;
    QList<LinkData*> m_excludedLinks;
    QPointer<ProgressDialog> m_progressDialog;
    bool m_askForExternalLinks = true;
    bool m_failed = false;
    // The user's answer to the outside-link question, kept across creations
    // (a redo makes what the user chose, without asking again).
    bool m_answered = false;
    QList<LinkData*> m_answerExcluded;

    bool m_creates = false;
    quint32 m_generation = 0;
    // The composite's components by refId while the links are read.
    const QHash<QString, QDomElement>* m_refElements = nullptr;
    // The top-level components still to be sent, a slice per turn of the
    // event loop, for the creation of this generation.
    QList<QDomElement> m_topLevelToSend;
    QPoint m_topLevelOffset;
    bool m_sendScheduled = false;
    void sendTopLevel();
    // The working copy that carries a creation which had to load outside
    // components first; owned here so that undo takes back what it created.
    std::unique_ptr<CompositeComponent> m_workingCopy;
    QPointer<CompositeComponent> m_source;
};

// Waits for the reply to one add request of a composite's creation.
class CreateComponentListener : public IDatagramListener
{
public:
    CreateComponentListener(quint16 refId, const QDomElement& comp, CompositeComponent* owner);
    ~CreateComponentListener() override;
    void onDatagramResponded(quint8 replyNum, char cmd, const QByteArray& payload) override;
    void onDatagramError(quint8 replyNum) override;

private:
    quint16 m_refId;
    QDomElement m_compElement;
    QPointer<CompositeComponent> m_owner;
    QPointer<QObject> m_proxy;
    quint32 m_generation;
    bool m_answered = false;
};
