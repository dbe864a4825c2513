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
    // The links this creation has sent (taken off links()).
    const QList<LinkData*>& madeLinks() const { return m_madeLinks; }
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

    // Creates the components as they were (a move, a cut's paste, the undo
    // of a delete): values that a copy takes from the type's defaults
    // ("defaultOnClone") keep their written values. Composite data whose
    // root carries cut="1" (a cut) is created so by itself.
    void setKeepsValues(bool keep) { m_keepsValues = keep; }
    bool keepsValues() const { return m_keepsValues; }

    // Places the top-level components exactly at their written cells plus
    // this offset (a move that has chosen a free place), instead of the
    // diagonal search for a free cell.
    void setFixedOffset(const QPoint& offset) { m_fixedOffset = offset; }

    // The requests of a creation in words, with what the device answered:
    // kept while tracking is on (a move reports what the device confirmed).
    struct RequestStep
    {
        // Waiting: held back, sent later (a link into a slot that the
        // component the copy replaces still drives).
        enum State { Sent, Confirmed, Refused, NotMade, Waiting };
        QString what;
        State state = Sent;
        int pending = 0;
        // An add: the path of the component asked for, and its parent.
        QString path;
        quint16 parentId = 0;
    };
    void setTracking(bool on) { m_tracking = on; }
    // Links into a slot outside that a going component (setGoingIds) still
    // drives are held back (a device takes one link into an input): made
    // by makeDeferredLinks once those components are deleted.
    void setDeferLinksIntoGoing(bool on) { m_deferIntoGoing = on; }
    bool hasDeferredLinks() const { return !m_deferred.isEmpty(); }
    // Sends the held-back links (tracked); the number sent.
    int makeDeferredLinks();
    const QList<RequestStep>& requestSteps() const { return m_steps; }
    // Every request of the creation has its answer, and the links were
    // tried: nothing more is sent by it.
    bool isSettled() const;
    // A request of the creation was refused or a link could not be made.
    bool hasRefusals() const;
    void onTrackedAnswer(int step, bool ok, quint32 generation);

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
    // Tracking on: the creation is settled (see isSettled).
    void requestsSettled();
    // Tracking on: every component exists; the links go out next.
    void linksStarting();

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
    // The external links to ask about (owned by the caller); see the .cpp.
    QList<LinkData*> askedLinks(bool sourcesGo) const;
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
    std::optional<QPoint> m_fixedOffset;
    bool m_keepsValues = false;
    bool m_tracking = false;
    bool m_deferIntoGoing = false;
    QList<LinkData*> m_deferred;
    QHash<LinkData*, int> m_deferredSteps;
    bool m_linksTried = false;
    QList<RequestStep> m_steps;
    QHash<quint16, int> m_addSteps;
    int addStep(const QString& what, int pending);
    void checkSettled();
    QString slotPathOf(const QPair<quint16, quint8>& end) const;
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
