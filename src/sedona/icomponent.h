#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVector>

#include <type_traits>

class ComponentType;
class Kit;
class Link;
class Slot;
class Value;

// The sections of a component's data, as bits of a mask. The SOX component
// read names the four single sections by the letters 't', 'c', 'r' and 'l'.
enum DataSection {
    Tree = 1,
    Config = 2,
    Runtime = 4,
    Links = 8,
    Props = Config | Runtime,
    AllSections = Tree | Config | Runtime | Links
};

// The SOX read letter of a single section; 0 for a mask that is not one.
char dataSectionLetter(int section);

// The tree information of one component as the controller reports it.
struct ComponentTreeInfo
{
    quint8 kitId = 0;
    quint8 typeId = 0;
    QString name;
    quint16 parentId = 0;
    quint8 permissions = 255;
    QList<quint16> kidIds;

    // "kitId: %1, typeId: %2, parentId: %3, kidIds: %4, permissions: %5".
    QString toString() const;
};

// The parent id of the application component.
constexpr quint16 NoParentId = 0xFFFF;

// One component of a device's application, as everything outside the object
// model sees it. Children are separate components of the same device data,
// found by id.
class IComponent : public QObject
{
    Q_OBJECT

public:
    explicit IComponent(QObject* parent = nullptr);
    ~IComponent() override;

    virtual quint16 id() const = 0;
    virtual quint16 parentId(bool* ok = nullptr) const = 0;
    virtual QString name() const = 0;
    virtual QString typeAndName() const = 0;
    virtual QString qualifiedSlotName(quint8 slotId) const = 0;
    virtual void loadAppName() = 0;
    virtual QString parentPath() const = 0;
    virtual QString fullPath() const = 0;
    virtual QString relativePath() const = 0;
    virtual QPoint position() const = 0;
    virtual void setPosition(int x, int y) = 0;
    virtual QString iconPath() const = 0;
    virtual QString toString() const = 0;
    virtual ComponentType* componentType() const = 0;
    virtual Kit* kit() const = 0;
    virtual bool isApp() const = 0;
    virtual IComponent* parentComponent() const = 0;
    virtual int childCount() const = 0;
    virtual IComponent* child(int index) const = 0;
    virtual QList<IComponent*> childComponents() const = 0;
    virtual IComponent* childById(quint16 id) const = 0;
    virtual IComponent* childByName(const QString& name) const = 0;
    virtual IComponent* childByTypeAndName(const QString& typeAndName) const = 0;
    virtual QList<quint16> kidIds() const = 0;
    virtual bool hasChild(quint16 id) const = 0;
    virtual bool hasDescendant(quint16 id) const = 0;
    virtual int indexOfChild(quint16 id) const = 0;
    virtual QString defaultChildName(int kitId, int typeId, const QString& baseName = QString()) = 0;
    virtual void releaseChildName(quint16 childId) = 0;
    virtual bool isChildNameAvailable(IComponent* except, const QString& name) const = 0;
    virtual bool checkName(const QString& name) = 0;
    virtual void updateTreeInfo(ComponentTreeInfo* info) = 0;
    virtual QList<Link*> links() const = 0;
    virtual void updateLinks(const QList<Link*>& links) = 0;
    virtual void onLinkAdded(Link* link) = 0;
    virtual void onLinkRemoved(quint16 compId, quint8 slotId) = 0;
    virtual void onLinkRemoved(Link* link) = 0;
    virtual bool hasLinkTo(Slot* slot) const = 0;
    virtual bool isDataLoaded(int sections) const = 0;
    // Whether every section of `sections` (Config, Runtime, Links) holds what
    // the device itself reported (a read's answer or an event) while a
    // subscription kept the section current, as against values of an
    // application file, a type's defaults, this session's own writes or a
    // read that nothing keeps current. A section's mark goes when its last
    // subscription ends.
    virtual bool hasDeviceData(int sections) const = 0;
    // Called by the decoders once the device's data of subscribed sections
    // is in the cache; emits deviceDataRead.
    virtual void markDeviceData(int sections) = 0;
    virtual void onPropertiesLoaded(bool isRuntime) = 0;
    // The configuration values were filled in from the application as the
    // device last saved it (its file), not read from the device: only the
    // configuration counts as loaded, the runtime values stay unread (the
    // file has none).
    virtual void onSavedConfigLoaded() { onPropertiesLoaded(false); }
    virtual QList<Value*> values() const = 0;
    virtual Value* value(quint8 slotId) const = 0;
    virtual Value* lookupValue(const QString& slotName) const = 0;
    virtual Slot* slot(quint8 slotId) const = 0;
    virtual Slot* lookupSlot(const QString& slotName) const = 0;
    virtual QVector<Slot*> getSlots() const = 0;
    virtual void loadData(int section, char what) = 0;
    virtual void loadChildrenData(int section) = 0;
    virtual void reloadChildrenData(int section) = 0;
    virtual bool isChildrenDataLoaded(int section) const = 0;
    virtual bool isDescendantDataLoaded(int section) const = 0;
    // Loads one section below this component: Tree, Links or Props; the tree
    // may come with other sections (any of Config, Runtime, Links), which are
    // then asked level by level along with the tree.
    virtual void loadDescendantData(int section) = 0;
    // The retrying form for work that needs a whole subtree: true when every
    // section of `sections` is loaded below this component. Otherwise the first
    // missing stage (tree, then links, then properties; the tree stage asks the
    // other sections along with it) starts loading, `member`
    // of `receiver` is connected to its end (once however often this is asked)
    // and false is returned; the member then asks again. Stages found complete
    // are disconnected again.
    template <typename Receiver, typename Owner>
    bool loadDescendantData(int sections, void (Owner::*member)(), Receiver* receiver);
    // Takes back what the retrying form connected for `member` of `receiver`.
    template <typename Receiver, typename Owner>
    void cancelDescendantData(void (Owner::*member)(), Receiver* receiver);
    virtual bool isLinkedComponentsLoaded() const = 0;
    virtual bool isDescendantLinkedComponentsLoaded() const = 0;
    virtual QList<IComponent*> linkedComponents(int slotId = -1, bool outsideParentOnly = false) const = 0;
    virtual int subscriptionCount(quint8 mask) const = 0;
    virtual void addSubscription(quint8 mask) = 0;
    virtual void removeSubscription(quint8 mask) = 0;
    virtual void subscribe(int mask, bool withChildren) = 0;
    virtual void unsubscribe(int mask, bool withChildren) = 0;
    virtual void subscribeChildren(int mask) = 0;
    virtual void unsubscribeChildren(int mask) = 0;
    virtual void onChildLinksLoaded() = 0;
    virtual void onChildPropsLoaded() = 0;
    virtual void onChildTreeLoaded() = 0;
    virtual void onChildLinksUpdated() = 0;
    virtual void onChildTreeUpdated() = 0;
    virtual int maxNameLength() const = 0;
    virtual QString dump() const = 0;

signals:
    void componentTreeUpdated(IComponent* pComponent);
    void componentLinksLoaded(IComponent* pComponent);
    void componentLinksUpdated(IComponent* pComponent);
    void componentPropertyLoaded(IComponent* pComponent, bool isRuntime);
    void componentPropertyUpdated(IComponent* pComponent, bool isRuntime);
    void componentNameUpdateCancelled(IComponent* pComponent);
    void childrenDataLoaded(IComponent* pComponent);
    void childrenTreeLoaded(IComponent* pComponent);
    void childrenLinksLoaded(IComponent* pComponent);
    void childrenRuntimeLoaded(IComponent* pComponent);
    void childrenConfigLoaded(IComponent* pComponent);
    void childrenPropsLoaded(IComponent* pComponent);
    void childrenLinksUpdated(IComponent* pComponent);
    void childrenTreeUpdated(IComponent* pComponent);
    void descendantTreeLoaded(IComponent* pComponent);
    void descendantLinksLoaded(IComponent* pComponent);
    void descendantPropsLoaded(IComponent* pComponent);
    void componentDestroyed(IComponent* pComponent);
    // The device reported these sections (Config, Runtime or Links); the
    // cache holds what it sent.
    void deviceDataRead(IComponent* pComponent, int sections);

private:
    struct DescendantStage
    {
        int section;
        void (IComponent::*loaded)(IComponent*);
    };
    static constexpr DescendantStage descendantStages[] = {
        {Tree, &IComponent::descendantTreeLoaded},
        {Links, &IComponent::descendantLinksLoaded},
        {Props, &IComponent::descendantPropsLoaded},
    };
};

template <typename Receiver, typename Owner>
bool IComponent::loadDescendantData(int sections, void (Owner::*member)(), Receiver* receiver)
{
    static_assert(std::is_base_of_v<Owner, Receiver>, "the member must belong to the receiver");
    for (const DescendantStage& stage : descendantStages) {
        if (!(sections & stage.section))
            continue;
        if (!isDescendantDataLoaded(stage.section)) {
            if (receiver && member)
                connect(this, stage.loaded, receiver, member, Qt::UniqueConnection);
            // The tree stage asks the other sections along with it.
            loadDescendantData(stage.section == Tree ? Tree | (sections & AllSections) : stage.section);
            return false;
        }
        if (receiver && member)
            disconnect(this, stage.loaded, receiver, member);
    }
    return true;
}

template <typename Receiver, typename Owner>
void IComponent::cancelDescendantData(void (Owner::*member)(), Receiver* receiver)
{
    static_assert(std::is_base_of_v<Owner, Receiver>, "the member must belong to the receiver");
    for (const DescendantStage& stage : descendantStages)
        disconnect(this, stage.loaded, receiver, member);
}
