#pragma once

#include "icomponent.h"

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QStringList>

class IDatagramListener;
class ISedonaData;

// The in-memory image of one component of a connected controller's
// application. The device data owns every component and caches it by id.
class Component : public IComponent
{
    Q_OBJECT

public:
    Component(quint16 id, ComponentTreeInfo* info, ISedonaData* data, int x = 0, int y = 0,
              QObject* parent = nullptr);
    ~Component() override;

    quint16 id() const override;
    quint16 parentId(bool* ok = nullptr) const override;
    QString name() const override;
    QString typeAndName() const override;
    QString qualifiedSlotName(quint8 slotId) const override;
    void loadAppName() override;
    QString parentPath() const override;
    QString fullPath() const override;
    QString relativePath() const override;
    QPoint position() const override;
    void setPosition(int x, int y) override;
    QString iconPath() const override;
    QString toString() const override;
    ComponentType* componentType() const override;
    Kit* kit() const override;
    bool isApp() const override;
    IComponent* parentComponent() const override;
    int childCount() const override;
    IComponent* child(int index) const override;
    QList<IComponent*> childComponents() const override;
    IComponent* childById(quint16 id) const override;
    IComponent* childByName(const QString& name) const override;
    IComponent* childByTypeAndName(const QString& typeAndName) const override;
    QList<quint16> kidIds() const override;
    bool hasChild(quint16 id) const override;
    bool hasDescendant(quint16 id) const override;
    int indexOfChild(quint16 id) const override;
    QString defaultChildName(int kitId, int typeId, const QString& baseName = QString()) override;
    void releaseChildName(quint16 childId) override;
    bool isChildNameAvailable(IComponent* except, const QString& name) const override;
    bool checkName(const QString& name) override;
    void updateTreeInfo(ComponentTreeInfo* info) override;
    QList<Link*> links() const override;
    void updateLinks(const QList<Link*>& links) override;
    void onLinkAdded(Link* link) override;
    void onLinkRemoved(quint16 compId, quint8 slotId) override;
    void onLinkRemoved(Link* link) override;
    bool hasLinkTo(Slot* slot) const override;
    bool isDataLoaded(int sections) const override;
    bool hasDeviceData(int sections) const override;
    void markDeviceData(int sections) override;
    void onPropertiesLoaded(bool isRuntime) override;
    void onSavedConfigLoaded() override;
    QList<Value*> values() const override;
    Value* value(quint8 slotId) const override;
    Value* lookupValue(const QString& slotName) const override;
    Slot* slot(quint8 slotId) const override;
    Slot* lookupSlot(const QString& slotName) const override;
    QVector<Slot*> getSlots() const override;
    void loadData(int section, char what) override;
    void loadChildrenData(int section) override;
    void reloadChildrenData(int section) override;
    bool isChildrenDataLoaded(int section) const override;
    bool isDescendantDataLoaded(int section) const override;
    void loadDescendantData(int section) override;
    using IComponent::loadDescendantData;
    bool isLinkedComponentsLoaded() const override;
    bool isDescendantLinkedComponentsLoaded() const override;
    QList<IComponent*> linkedComponents(int slotId = -1, bool outsideParentOnly = false) const override;
    int subscriptionCount(quint8 mask) const override;
    void addSubscription(quint8 mask) override;
    void removeSubscription(quint8 mask) override;
    void subscribe(int mask, bool withChildren) override;
    void unsubscribe(int mask, bool withChildren) override;
    void subscribeChildren(int mask) override;
    void unsubscribeChildren(int mask) override;
    void onChildLinksLoaded() override;
    void onChildPropsLoaded() override;
    void onChildTreeLoaded() override;
    void onChildLinksUpdated() override;
    void onChildTreeUpdated() override;
    int maxNameLength() const override;
    QString dump() const override;

    // Sections requested and not answered yet.
    int loadingSections() const { return m_loadingSections; }
    bool isChildrenTreeRequested() const { return m_childrenTreeRequested; }
    const ComponentTreeInfo* treeInfo() const { return m_treeInfo; }
    // The sections this session subscribed the component for.
    quint8 subscribedSections() const;
    // The controller's tree of this component may list, under ids the cache
    // holds, components that were deleted and whose ids went to new ones
    // (events that came together show no change of the list): asks the
    // controller to send the tree (and the subscribed sections) of those
    // kids again, and notes them; a kid's tree that comes back with another
    // name than the cached one is then a new component, not a rename.
    void checkKids(const QList<quint16>& ids);
    // Whether the kid's tree was asked for by checkKids; forgets it.
    bool takeKidCheck(quint16 id);

    // The controller refused a read of this component: the section is no
    // longer in flight, so that it can be asked for again.
    void onReadFailed(int section);
    // A tree read of one of the children was refused: the children's tree may
    // be asked for again.
    void onChildReadFailed(quint16 childId);

private slots:
    void loadChildrenTree(bool force = false);
    void loadChildrenConfig(bool force = false);
    void loadChildrenRuntime(bool force = false);
    void loadChildrenLinks(bool force = false);
    void onChildrenTreeLoaded();
    void loadSectionsAfterTree();
    void loadDescendantTreeData();
    void loadDescendantLinksData();
    void loadDescendantPropsData();
    void onDescendantTreeLoaded(IComponent* pChild);
    void onDescendantLinksLoaded(IComponent* pChild);
    void onDescendantPropsLoaded(IComponent* pChild);

private:
    void setTreeInfo(ComponentTreeInfo* info);
    void setType(int kitId, int typeId);
    void loadChildrenSection(int section, bool force);
    // Config, runtime and links, in that order, as far as `sections` has them.
    void loadChildrenSections(int sections);
    void loadLinkedComponents();
    void checkAllChildrenData();
    void onKidsChangedWhileAsked();
    void doSubscribe(int mask, bool withChildren, bool subscribing);
    QList<IComponent*> cachedChildren() const;
    IComponent* cached(quint16 id) const;
    void readErrorCallback(quint8 replyNum, IDatagramListener* listener);

    quint16 m_id;
    ComponentTreeInfo* m_treeInfo = nullptr;
    QPointer<ISedonaData> m_sedonaData;
    ComponentType* m_componentType = nullptr;
    QList<Link*> m_links;
    QList<Value*> m_values;
    quint16 m_loadedSections = 0;
    // The sections whose cached data came from the device (hasDeviceData).
    int m_deviceSections = 0;
    QSet<quint16> m_kidsToCheck;
    quint16 m_loadingSections = 0;
    bool m_childrenTreeRequested = false;
    // The kids whose tree the pending request of the children's tree asked.
    QSet<quint16> m_childrenAsked;
    // Sections the children get each time their tree has arrived.
    int m_sectionsAfterTree = 0;
    // The other sections a read of the whole subtree asked with its tree.
    int m_descendantSectionsWithTree = 0;
    // The sections of the children asked for and not there for all of them
    // yet: a kid added meanwhile (by another session) is asked for too, a
    // deleted one is no longer waited for.
    int m_childrenSectionsAsked = 0;
    QStringList m_reservedChildNames;
    QHash<quint8, int> m_subscriptions;
};
