// The "&Actions" submenu of a component, the parameter dialog, the
// confirmation and the reconnection after the application restarts.

#include "device_mediator.h"

#include "asking.h"

#include "component_identity.h"
#include "component_type.h"
#include "icomponent.h"
#include "input_dialog.h"
#include "isedona_data.h"
#include "logger.h"
#include "manifest/facet.h"
#include "manifest/slot_manifest.h"
#include "sedona_proxy.h"
#include "slot.h"
#include "workspace_window.h"

#include <QAction>
#include <QDataStream>
#include <QIODevice>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>

#include <limits>

namespace {
// Offers a component's actions as a menu, asks for an argument and a confirmation where a slot
// needs them, then emits invokeComponentAction. A menu entry carries only ids, and the component
// is looked up again by id when the entry is triggered and checked again after a dialog closes.
// Restart and reboot of component 0 also pass through pendingReconnectMs: beforeActionInvoked sets
// it and requests the reconnection, and onActionInvoked requests it again with at least that wait,
// then clears it. The wait finally reaches the main window through onAppRestarting.
const int RestartWaitMs = 5000;
const int RebootWaitMs = 20000;

// The comparison ignores case, so "Void" counts as no argument just like "void" or an empty type.
bool takesParameter(const Slot* slot)
{
    const QString type = slot->dataType().toLower();
    return !type.isEmpty() && type != QLatin1String("void");
}

// The text of a facet; null when the slot has no such facet.
QString facetText(const Slot* slot, const QString& name)
{
    const Facet* f = slot->facet(name);
    return f ? f->value() : QString();
}

// Decimals for the float and double inputs, read from the settings at each call. A missing or
// non-numeric setting gives 2, while a stored 0 is kept and allows whole numbers only.
int maxDecimals()
{
    bool ok = false;
    const uint n = QSettings().value(QStringLiteral("UI/Property/maxNumOfDecimal")).toUInt(&ok);
    return ok ? int(n) : 2;
}
} // namespace

// Builds one entry per usable action slot, all connected to onComponentActionTriggered and told
// apart by their data. Gives null when the component, its type or its action slots are missing, so
// callers must check the result.
QMenu* DeviceMediator::createActionsMenu(QWidget* parent, IComponent* component)
{
    ComponentType* type = component ? component->componentType() : nullptr;
    if (!type)
        return nullptr;
    const QList<Slot*> actions = type->actionSlots();
    if (actions.isEmpty())
        return nullptr;
    auto* menu = new QMenu(tr("&Actions"), parent);
    for (Slot* slot : actions) {
        if (!slot)
            continue;
        const bool withParameter = takesParameter(slot);
        // onComponentActionTriggered refuses arguments that are not primitive too, so such an
        // action gets no entry at all.
        if (withParameter && !slot->isPrimitive())
            continue;
        const QString text = withParameter ? QStringLiteral("&%1 ...").arg(slot->name())
                                           : QStringLiteral("&%1").arg(slot->name());
        QAction* action = menu->addAction(QIcon(QStringLiteral("images/icons/x16/action.png")), text, this,
                                          &DeviceMediator::onComponentActionTriggered);
        // The entry keeps ids instead of pointers, because the component may be deleted while the
        // menu is open. Component 300 with slot 5 becomes the three bytes 01 2C 05. The handler
        // must read the same widths in the same order; it reads them unsigned, so id 40000,
        // written as -25536, comes back as 40000.
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly | QIODevice::Append);
        out << qint16(component->id()) << qint8(slot->id());
        action->setData(payload);
    }
    return menu;
}

// Runs the chosen action in steps: decode the ids, find the slot, stop a held save, ask for the
// argument, ask for confirmation, emit. Leaving at one of these steps sends nothing.
void DeviceMediator::onComponentActionTriggered()
{
    // sender() is the menu entry only when this runs through the entry's signal; a direct call
    // finds no action and returns.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action || action->data().isNull())
        return;
    QDataStream in(action->data().toByteArray());
    quint16 compId = 0;
    quint8 slotId = 0;
    in >> compId >> slotId;
    // Data shorter than the two ids leaves the stream in an error state, and the half-read ids
    // must not be used.
    if (in.status() != QDataStream::Ok)
        return;
    ISedonaData* data = deviceData();
    IComponent* component = data ? data->component(compId) : nullptr;
    Slot* slot = component ? component->slot(slotId) : nullptr;
    if (!slot)
        return;
    // The parameter dialog and the confirmation run the event loop: the
    // component may be deleted meanwhile and its id go to another one.
    // The application's save is not sent while a staging holds it back.
    const QString held = component->isApp() && slot->name() == QLatin1String("save") && proxy
        ? proxy->saveHeldText()
        : QString();
    if (!held.isEmpty()) {
        Ask::information(this, dialogParent(), tr("Save"), held, QMessageBox::Ok);
        return;
    }
    // Identity and text are taken before the first dialog opens: afterwards the component and slot
    // pointers may dangle, and the message about a vanished component still needs the names.
    const ComponentIdentity identity(component);
    const QString what = tr("Action %1.%2").arg(identity.path(), slot->name());
    QVariant parameter;
    if (takesParameter(slot)) {
        if (!slot->isPrimitive()) {
            LOG_ERROR() << QStringLiteral("Slot %1s parameter data type is not supported by set-point")
                               .arg(component->qualifiedSlotName(slotId));
            return;
        }
        QPointer<DeviceMediator> self(this);
        parameter = getActionParameter(component, slot);
        // The mediator itself may be destroyed while the dialog runs, so self is tested before any
        // member is touched. A null parameter means the user cancelled.
        if (!self || parameter.isNull())
            return;
        // The component may have gone while the dialog was open.
        data = deviceData();
        component = identity.component(data);
        // The old slot pointer is replaced as well, since the confirmation below reads its
        // manifest and name.
        slot = component ? component->slot(slotId) : nullptr;
        if (!slot) {
            tellComponentGone(what, identity);
            return;
        }
    }
    // Asked after the argument, with No as the default button, so pressing Enter straight away
    // does not run the action.
    if (slot->manifest() && slot->manifest()->isConfirmRequired()) {
        QPointer<DeviceMediator> self(this);
        const auto answer = Ask::question(
            this, dialogParent(), tr("Confirmation"), tr("Are you sure to execute action \"%1\" ?").arg(slot->name()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (!self || answer != QMessageBox::Yes)
            return;
        data = deviceData();
        // Only the component's presence matters here: from now on the ids are used, not the
        // pointers.
        if (!identity.component(data)) {
            tellComponentGone(what, identity);
            return;
        }
    }
    // For an action without an argument the parameter is still the invalid QVariant it was created
    // as.
    emit invokeComponentAction(compId, slotId, parameter);
}

// Chooses a kind of input from the slot's facets and type, sets up the dialog in a first switch
// and converts the answer in a second. A new kind needs a case in both. The event loop runs while
// the dialog is open, so callers must look up component and slot again afterwards.
QVariant DeviceMediator::getActionParameter(IComponent* component, Slot* slot)
{
    if (!component || !slot)
        return QVariant();
    const QString type = slot->dataType().toLower();
    const SlotManifest* manifest = slot->manifest();
    const QString minText = facetText(slot, QStringLiteral("min"));
    const QString maxText = facetText(slot, QStringLiteral("max"));

    Ask::Dialog<InputDialog> asked(this, dialogParent());
    InputDialog& dialog = *asked.get();
    dialog.setWindowTitle(tr("Parameter for action: %1").arg(component->qualifiedSlotName(quint8(slot->id()))));
    dialog.setPrompt(QStringLiteral("%1:").arg(slot->name()));

    enum Kind { Range, Bool, Float, Double, Byte, Short, Int, Long, Buf, Text };
    // Types not recognised below stay Text and are returned as typed.
    Kind kind = Text;
    // The range facet is tested before the type: an int or byte slot that has one gets a list of
    // choices, not a number field.
    if (slot->facet(QStringLiteral("range")))
        kind = Range;
    else if (type == QLatin1String("bool"))
        kind = Bool;
    else if (type == QLatin1String("float"))
        kind = Float;
    else if (type == QLatin1String("double"))
        kind = Double;
    else if (type == QLatin1String("byte"))
        kind = Byte;
    else if (type == QLatin1String("short"))
        kind = Short;
    else if (type == QLatin1String("int"))
        kind = Int;
    else if (type == QLatin1String("long"))
        kind = Long;
    else if (type == QLatin1String("sys::buf"))
        kind = Buf;

    // A missing facet, or one that is not a whole decimal number such as "1.5", leaves the
    // fallback as the bound.
    auto longBound = [](const QString& text, qint64 fallback) {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok, 10);
        return !text.isNull() && ok ? v : fallback;
    };
    auto doubleBound = [](const QString& text, double fallback) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        return !text.isNull() && ok ? v : fallback;
    };

    switch (kind) {
    case Range:
        dialog.setInputType(InputDialog::Choice);
        dialog.setItems(manifest ? manifest->range() : QStringList());
        break;
    case Bool: {
        dialog.setInputType(InputDialog::Choice);
        // The order matters: the answer is returned as the list index, so false is 0, true is 1
        // and null is 2.
        QStringList items{manifest ? manifest->falseText() : QStringLiteral("false"),
                          manifest ? manifest->trueText() : QStringLiteral("true")};
        if (!manifest || manifest->isAllowNull())
            items << (manifest ? manifest->nullText() : QStringLiteral("null"));
        dialog.setItems(items);
        break;
    }
    case Float:
        dialog.setInputType(InputDialog::Real);
        dialog.setDoubleRange(doubleBound(minText, -3.4028234663852886e38),
                              doubleBound(maxText, 3.4028234663852886e38), maxDecimals());
        break;
    case Double:
        dialog.setInputType(InputDialog::Real);
        // The lower limit is the negated max(), because min() of a double is the smallest positive
        // normal value, not the most negative one.
        dialog.setDoubleRange(doubleBound(minText, -std::numeric_limits<double>::max()),
                              doubleBound(maxText, std::numeric_limits<double>::max()), maxDecimals());
        break;
    case Byte:
    case Short: {
        // Bytes and shorts are unsigned on the device: a value outside their
        // range would be cut to its low bits and run the action with another
        // argument than the one typed.
        const qint64 top = kind == Byte ? 0xFF : 0xFFFF;
        dialog.setInputType(InputDialog::Integer);
        // Facets can narrow the range but not widen it: a byte with min "-5" and max "300" still
        // gets 0 to 255.
        dialog.setLongRange(qBound<qint64>(0, longBound(minText, 0), top), qBound<qint64>(0, longBound(maxText, top), top),
                            false);
        break;
    }
    case Int:
        dialog.setInputType(InputDialog::Integer);
        dialog.setLongRange(longBound(minText, std::numeric_limits<qint32>::min()),
                            longBound(maxText, std::numeric_limits<qint32>::max()), true);
        break;
    case Long:
        dialog.setInputType(InputDialog::Integer);
        dialog.setLongRange(longBound(minText, std::numeric_limits<qint64>::min()),
                            longBound(maxText, std::numeric_limits<qint64>::max()), false);
        break;
    case Buf:
        dialog.setInputType(InputDialog::Hex);
        break;
    case Text:
        dialog.setInputType(InputDialog::Text);
        break;
    }
    dialog.setupUI();
    if (!asked.accepted())
        return QVariant();

    switch (kind) {
    case Range: {
        bool ok = false;
        const int offset = minText.isNull() ? 0 : minText.toInt(&ok, 10);
        // The list counts from 0, while the values start at the min facet: with min "1" the second
        // entry gives 1 + 1 = 2. Without a readable min, ok stays false and the plain index is
        // returned.
        return QVariant(dialog.comboBox()->currentIndex() + (ok ? offset : 0));
    }
    case Bool:
        return QVariant(dialog.comboBox()->currentIndex());
    case Float:
        return QVariant(dialog.floatValue());
    case Double:
        return QVariant(dialog.doubleValue());
    case Byte:
    case Short:
        // Taken only within the slot's range: sent as typed.
        return QVariant(int(dialog.longValue()));
    case Int:
        return QVariant(int(dialog.longValue()));
    case Long:
        return QVariant(qint64(dialog.longValue()));
    case Buf:
        // The prefix marks the text as hexadecimal: 1aff is returned as "0x1aff".
        return QVariant(QStringLiteral("0x%1").arg(dialog.lineEdit()->text()));
    case Text:
        break;
    }
    return QVariant(dialog.lineEdit()->text());
}

// Reports a completed action in the status line. Only component 0 goes further, since its restart
// and reboot end the connection.
void DeviceMediator::onActionInvoked(quint16 compId, quint8 slotId)
{
    ISedonaData* data = deviceData();
    IComponent* component = data ? data->component(compId) : nullptr;
    Slot* slot = component ? component->slot(slotId) : nullptr;
    if (!m_mainWindow || !slot)
        return;
    m_mainWindow->showStatusMsg(tr("Action '%1' completed").arg(component->qualifiedSlotName(slotId)), 5000);
    if (compId != 0)
        return;
    const QString name = slot->name();
    if (name == QLatin1String("restart") || name == QLatin1String("reboot")) {
        // The acknowledgement may come before the device is closed: it must
        // not shorten the wait the announcement asked for (a reboot's).
        emit appRestartRequested(qMax(RestartWaitMs, pendingReconnectMs));
    }
    // Cleared after use so that the wait of one reboot does not carry over: the request above
    // takes 20000 ms after an announced reboot, then later ones fall back to 5000 ms.
    pendingReconnectMs = 0;
}

// Records the wait and requests the reconnection for a restart (5000 ms) or reboot (20000 ms) of
// component 0. Other actions return early and leave pendingReconnectMs as it was.
void DeviceMediator::beforeActionInvoked(quint16 compId, quint8 slotId)
{
    ISedonaData* data = deviceData();
    IComponent* component = data ? data->component(compId) : nullptr;
    Slot* slot = component ? component->slot(slotId) : nullptr;
    if (!m_mainWindow || !slot || compId != 0)
        return;
    const QString name = slot->name();
    if (name == QLatin1String("restart"))
        pendingReconnectMs = RestartWaitMs;
    else if (name == QLatin1String("reboot"))
        pendingReconnectMs = RebootWaitMs;
    else
        return;
    emit appRestartRequested(pendingReconnectMs);
}

// Hands over the address of this mediator's own deviceInfo, which is valid only as long as the
// mediator lives. Without a main window nothing is requested.
void DeviceMediator::onAppRestarting(int waitMSBeforeConnect)
{
    if (m_mainWindow)
        m_mainWindow->requestReconnect(this, &deviceInfo, waitMSBeforeConnect);
}

void DeviceMediator::onAppRestarting()
{
    onAppRestarting(RestartWaitMs);
}

// Gives 20000 between a reboot's announcement and its acknowledgement, and never less than 5000,
// even when nothing is pending.
int DeviceMediator::restartWaitMs() const
{
    return qMax(RestartWaitMs, pendingReconnectMs);
}
