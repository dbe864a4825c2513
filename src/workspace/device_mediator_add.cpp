// Adding components: the "Add ..." menus, creation under a parent, the
// recently used types of a host and the wire sheet user libraries.

#include "device_mediator.h"

#include "asking.h"

#include "app_paths.h"
#include "component_type.h"
#include "composite_undo_commands.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit.h"
#include "logger.h"
#include "manifest/type_manifest.h"
#include "schema.h"
#include "settings.h"
#include "undo_commands.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include <QAction>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QUndoStack>

#include <memory>

namespace {
// The setting holds one comma-joined string of "kitId.typeId" entries with the newest first, for
// example "3.7,1.2".
const char* const RecentKey = "Wiresheet/MostRecentUsedComponents";
// Applied when an entry is recorded in onWillNewComponentBeAdded; building the menu does not trim
// the list.
const int MaxRecentComponents = 10;

// Packs what a menu entry needs to create a component. onCreateComponentObject reads the fields
// back in this order and with these widths, so both must change together. The parent id goes
// through qint16: 40000 is stored as -25536, and the reader's quint16 cast turns it back into
// 40000.
QByteArray typePayload(int parentCompId, int kitId, int typeId)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly | QIODevice::Append);
    out << qint16(parentCompId) << qint32(kitId) << qint32(typeId);
    return data;
}

// Counterpart of typePayload for library files, read back by onCreateUserLib in the same order.
QByteArray userLibPayload(int parentCompId, const QString& path)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly | QIODevice::Append);
    out << qint16(parentCompId) << path;
    return data;
}

// Whether the palette offers the type: a concrete, public component type
// meant for applications.
bool isOffered(const ComponentType* type)
{
    // A null type, or one without a manifest, ends up as a null manifest here and is not offered.
    const TypeManifest* manifest = type ? type->manifest() : nullptr;
    return manifest && type->isComponent() && manifest->isPalette()
        && !(manifest->flags() & TypeManifest::internal) && !(manifest->flags() & TypeManifest::abstract)
        && !type->isTestOnly();
}

// Pairs of kit name and type name that get a direct shortcut above the "Add Object ..." submenu.
// They are matched by name against the schema, so a pair the schema lacks simply yields no
// shortcut.
QList<QPair<QString, QString>> commonComponentTypes()
{
    QList<QPair<QString, QString>> result;
    QSettings settings;
    settings.beginGroup(QStringLiteral("Menu"));
    const int n = settings.beginReadArray(QStringLiteral("CommonComponentObjects"));
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        result.append({settings.value(QStringLiteral("kitName")).toString(),
                       settings.value(QStringLiteral("componentTypeName")).toString()});
    }
    settings.endArray();
    settings.endGroup();
    // A missing settings array reads as size 0, so without configuration the one shortcut is for
    // sys Folder.
    if (result.isEmpty())
        result.append({QStringLiteral("sys"), QStringLiteral("Folder")});
    return result;
}
} // namespace

QString DeviceMediator::recentSettingKey() const
{
    // Reading and writing both take their key from here, so they address the same list, kept per
    // full device name.
    return deviceFullName();
}

QStringList DeviceMediator::readRecentComponents() const
{
    // Splitting an empty string gives a list with one empty entry, not an empty list. Callers have
    // to cope with that entry; addComponentObjectMenu drops it because it does not split into two
    // parts.
    return hostSetting(recentSettingKey(), QLatin1String(RecentKey)).toString().split(QLatin1Char(','));
}

void DeviceMediator::writeRecentComponents(const QStringList& entries)
{
    setHostSetting(recentSettingKey(), QLatin1String(RecentKey), entries.join(QLatin1Char(',')));
}

// Appends the creation entries to the caller's menu. Returns false, with the menu untouched, when
// there is no menu, device data or schema. Each action carries its parent id and target as data,
// so the slots need no other state from the menu.
bool DeviceMediator::addComponentObjectMenu(QMenu* menu, int parentCompId)
{
    ISedonaData* data = deviceData();
    Schema* schema = data ? data->schema() : nullptr;
    if (!menu || !schema)
        return false;

    const QList<QPair<QString, QString>> common = commonComponentTypes();
    auto* addMenu = new QMenu(tr("Add Object ..."), menu);
    for (Kit* kit : schema->kits()) {
        if (!kit)
            continue;
        // Created at the first offered type, so a kit with nothing to offer leaves no empty
        // submenu.
        QMenu* kitMenu = nullptr;
        for (ComponentType* type : kit->types()) {
            if (!isOffered(type))
                continue;
            if (!kitMenu)
                kitMenu = addMenu->addMenu(kit->name());
            const QIcon icon(type->iconPath());
            const QByteArray payload = typePayload(parentCompId, kit->id(), type->id());
            QAction* entry = kitMenu->addAction(icon, type->name(), this, &DeviceMediator::onCreateComponentObject);
            entry->setData(payload);
            if (common.contains({kit->name(), type->name()})) {
                QAction* shortcut = menu->addAction(icon, tr("Add %1").arg(type->name()), this,
                                                    &DeviceMediator::onCreateComponentObject);
                shortcut->setData(payload);
            }
        }
    }
    // Attached after the loop so that the shortcuts added inside it come first.
    menu->addMenu(addMenu);

    // Stored ids are resolved against the current schema. Entries that are malformed or whose kit
    // or type is gone are skipped, and only the resolved ones are collected in kept.
    const QStringList stored = readRecentComponents();
    QStringList kept;
    QMenu* recentMenu = nullptr;
    for (const QString& entry : stored) {
        const QStringList parts = entry.split(QLatin1Char('.'));
        if (parts.size() != 2)
            continue;
        bool kitOk = false;
        bool typeOk = false;
        const int kitId = parts.at(0).toInt(&kitOk, 10);
        const int typeId = parts.at(1).toInt(&typeOk, 10);
        // Both numbers must parse before the kit is looked up: "3.x" leaves the kit null and the
        // entry is dropped.
        Kit* kit = kitOk && typeOk ? schema->kitById(kitId) : nullptr;
        ComponentType* type = kit ? kit->type(typeId) : nullptr;
        if (!type)
            continue;
        kept << entry;
        if (!recentMenu)
            recentMenu = new QMenu(tr("Add Recent Used Component ..."), menu);
        QAction* action = recentMenu->addAction(QIcon(type->iconPath()),
                                                QStringLiteral("%1.%2").arg(kit->name(), type->name()), this,
                                                &DeviceMediator::onCreateComponentObject);
        action->setData(typePayload(parentCompId, kitId, typeId));
    }
    if (recentMenu)
        menu->addMenu(recentMenu);
    // Writes back only if something was dropped: "3.7,9.1" becomes "3.7" when kit 9 is gone. A
    // list that was never filled reads as one empty string and also differs from kept, but there
    // is nothing to tidy, so it is left alone.
    if (kept != stored && !(kept.isEmpty() && stored == QStringList{QString()}))
        writeRecentComponents(kept);

    auto* libMenu = new QMenu(tr("Add User_Lib ..."), menu);
    // Exactly one folder level is read: each subfolder is a category, and its .cps files are the
    // entries. Files lying directly in the root are not listed.
    const QDir libs = userLibWiresheetDir();
    for (const QFileInfo& category :
         libs.entryInfoList(QDir::Dirs | QDir::Readable | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted)) {
        const QDir dir(category.absoluteFilePath());
        QMenu* categoryMenu = nullptr;
        for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("*.cps")},
                                                       QDir::Files | QDir::Readable | QDir::Hidden, QDir::Unsorted)) {
            if (!categoryMenu)
                categoryMenu = libMenu->addMenu(category.fileName());
            QAction* action = categoryMenu->addAction(QIcon(QStringLiteral("images/icons/x16/composite.png")),
                                                      file.completeBaseName(), this, &DeviceMediator::onCreateUserLib);
            // The file is opened only when the entry is chosen, hence the absolute path.
            action->setData(userLibPayload(parentCompId, file.absoluteFilePath()));
        }
    }
    menu->addMenu(libMenu);
    menu->addSeparator();
    return true;
}

void DeviceMediator::onCreateComponentObject()
{
    // The request comes entirely from the triggering action, so a direct call, which has no
    // sender, does nothing.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action || action->data().isNull())
        return;
    QDataStream in(action->data().toByteArray());
    qint16 parentId = 0;
    qint32 kitId = 0;
    qint32 typeId = 0;
    in >> parentId >> kitId >> typeId;
    // A payload that is too short leaves the stream in an error state, and the zeros in the ids
    // must not be used.
    if (in.status() != QDataStream::Ok)
        return;
    auto* view = qobject_cast<WireSheet::WireSheetView*>(currentWireSheetView());
    WireSheet::WireSheetScene* scene = view ? view->sheetScene() : nullptr;
    // If the sheet in front shows the parent, the scene creates the component where the user
    // right-clicked. Otherwise createComponentObject adds it at the origin.
    if (scene && scene->composite() && scene->composite()->id() == quint16(parentId)) {
        scene->clearSelection();
        scene->createComponent(view->rightClickPos(), kitId, typeId);
        return;
    }
    createComponentObject(kitId, typeId, quint16(parentId));
}

void DeviceMediator::createComponentObject(int kitId, int compTypeId, int parentCompId)
{
    WireSheet::WireSheetScene* scene = currentWireSheetScene();
    if (scene && scene->composite() && scene->composite()->id() == quint16(parentCompId))
        scene->clearSelection();
    ISedonaData* data = deviceData();
    // The cast also accepts an id that arrives as a negative 16-bit value.
    IComponent* parent = data ? data->component(quint16(parentCompId)) : nullptr;
    QString name;
    // Run once, outside any undo stack: the sheet in front shows another
    // component, or none.
    std::unique_ptr<AddComponentCommand> command(
        WireSheet::WireSheetScene::buildAddComponentCommand(QPointF(0, 0), kitId, compTypeId, name, parent, data, {}));
    // The command is destroyed right after it has run, so this addition cannot be undone. A null
    // command means nothing is added.
    if (command)
        command->redo();
}

void DeviceMediator::onWillNewComponentBeAdded(int kitId, int compTypeId)
{
    QStringList entries = readRecentComponents();
    const QString entry = QStringLiteral("%1.%2").arg(QString::number(kitId), QString::number(compTypeId));
    // Removing before prepending moves a known type to the front instead of listing it twice:
    // "1.2,3.4" becomes "3.4,1.2" after adding 3.4. With ten other entries stored, the oldest
    // falls off.
    entries.removeAll(entry);
    entries.prepend(entry);
    writeRecentComponents(entries.mid(0, MaxRecentComponents));
}

void DeviceMediator::doCreateComposite()
{
    WireSheet::WireSheetScene* scene = currentWireSheetScene();
    if (!scene)
        return;
    // This method is handed over as the callback, so work can start again from the top, looking up
    // the scene anew. A false result ends this pass before any XML is built.
    if (!scene->loadSelectedComponents(tr("Loading Data ..."), &DeviceMediator::doCreateComposite, this))
        return;
    emit createCompositeRequested(scene->createCompositeXml(true), QString());
}

void DeviceMediator::onCreateUserLib()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action || action->data().isNull())
        return;
    QDataStream in(action->data().toByteArray());
    qint16 parentId = 0;
    QString path;
    in >> parentId >> path;
    if (in.status() != QDataStream::Ok)
        return;
    // The file is read before the target is chosen, so an unreadable one is logged and changes
    // nothing in either case.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_ERROR() << "Failed to open User_Lib file: " + path;
        return;
    }
    const QByteArray xml = file.readAll();
    auto* view = qobject_cast<WireSheet::WireSheetView*>(currentWireSheetView());
    WireSheet::WireSheetScene* scene = view ? view->sheetScene() : nullptr;
    // Same choice as in onCreateComponentObject: the sheet in front takes the composite at the
    // click position, any other parent gets it at the origin.
    if (scene && scene->composite() && scene->composite()->id() == quint16(parentId)) {
        const QPointF pos = view->rightClickPos();
        scene->addCompositeData(xml, &pos);
        return;
    }
    const QPointF origin(0, 0);
    QStringList errors;
    AddCompositeComponentsCommand* command = WireSheet::WireSheetScene::buildCreateCompositeDataCommand(
        &origin, quint16(parentId), xml, deviceData(), &errors);
    // No command means the data was rejected; the collected errors are shown and the undo stack
    // stays untouched.
    if (!command) {
        onInvalidCompositeData(errors);
        return;
    }
    // Run once, as an addition of an object into another component is, but
    // kept: the creation goes on after this returns (children, links, the
    // outside links question). It belongs to no view's undo history.
    if (!m_treeAdditions)
        m_treeAdditions = new QUndoStack(this);
    // Pushing runs the command's redo at once and hands its ownership to the stack, which lives as
    // long as this mediator unless deleted earlier.
    m_treeAdditions->push(command);
}

void DeviceMediator::onInvalidCompositeData(QStringList errors)
{
    // The leading line break puts the list below the message's first line, with one bullet per
    // error.
    QString text = QStringLiteral("\n");
    for (const QString& error : errors)
        text += QStringLiteral("  * %1\n").arg(error);
    Ask::warning(this, dialogParent(), tr("Invalid User_Lib Data"),
                         tr("Data is not compatible with current schema: %1").arg(text), QMessageBox::Ok);
}

void DeviceMediator::onMoveComponentCompositeToNavTree(int dstCompId, bool keepSrc)
{
    WireSheet::WireSheetScene* scene = currentWireSheetScene();
    ISedonaData* data = deviceData();
    if (!scene || !data)
        return;
    // An id that resolves to no component leaves the selection where it is.
    if (IComponent* target = data->component(quint16(dstCompId)))
        scene->doMoveInside(target, keepSrc);
}
