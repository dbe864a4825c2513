/*
 * Takes the selected component through its checks between OK and acceptance. onAccept() has the
 * component's descendants loaded as Tree, then validateAndAccept() has them loaded as Props, being
 * itself the callback of both stages. It starts from the top on each call and judges slots and
 * paths only when both kinds are there. The selection is read from the tree anew at each stage, so
 * what counts is the component selected at that moment, not the one selected when OK was pressed.
 */
#include "component_path_dialog.h"
#include "asking.h"

#include "component_object_tree_view.h"
#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "progress_dialog.h"
#include "slot.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QVBoxLayout>

ComponentPathDialog::ComponentPathDialog(const QString& initialPath, ISedonaData* data, const QString& fallbackPath,
                                         QWidget* parent)
    : QDialog(parent)
    , m_data(data)
{
    // A slot path falls back to its component.
    const int dot = fallbackPath.lastIndexOf(QLatin1Char('.'));
    // "/play/add.out" becomes "/play/add"; a path without a dot is kept whole.
    m_fallbackPath = dot >= 0 ? fallbackPath.left(dot) : fallbackPath;
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                                     | Qt::WindowMaximizeButtonHint));
    auto* layout = new QVBoxLayout(this);
    m_tree = new ComponentObjectTreeView(m_data ? m_data.data() : nullptr, this);
    layout->addWidget(m_tree);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    layout->addWidget(buttons);
    connect(m_tree, &ComponentObjectTreeView::dataLoadFailed, this, &ComponentPathDialog::onDataLoadFailed);
    connect(buttons, &QDialogButtonBox::accepted, this, &ComponentPathDialog::onAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Comes last because a path that is not cached starts a load, whose failure needs both the
    // connection above and m_fallbackPath.
    m_tree->scrollToComponent(initialPath);
}

ComponentPathDialog::~ComponentPathDialog() = default;

IComponent* ComponentPathDialog::selectedComponent() const
{
    return m_tree ? m_tree->selectedComponent() : nullptr;
}

void ComponentPathDialog::showInvalidSelection(const QString& text)
{
    Ask::warning(this, this, tr("Invalid Selection"), text, QMessageBox::Ok);
}

void ComponentPathDialog::onAccept()
{
    IComponent* component = selectedComponent();
    if (!component) {
        showInvalidSelection(tr("The selected object is not valid."));
        return;
    }
    // Remembers which component the callback is registered with, since the selection can change
    // before the data arrives.
    m_pending = component;
    // True means there is nothing to wait for, so the check runs directly; otherwise the callback
    // runs it later.
    if (component->loadDescendantData(Tree, &ComponentPathDialog::validateAndAccept, this)) {
        validateAndAccept();
        return;
    }
    if (!m_progress)
        m_progress = new ProgressDialog(this, this);
    m_progress->show(tr("Loading components ..."));
}

void ComponentPathDialog::validateAndAccept()
{
    IComponent* component = selectedComponent();
    if (!component || !component->isDescendantDataLoaded(Tree))
        return;
    // Normally passed twice: the first time asks for the Props and leaves, and the callback then
    // comes back through here with them loaded.
    if (!component->isDescendantDataLoaded(Props)) {
        component->loadDescendantData(Props, &ComponentPathDialog::validateAndAccept, this);
        return;
    }
    // A selection that changed while loading leaves the first one behind.
    for (IComponent* c : {component, m_pending.data()}) {
        // Withdraws the callback from both components, because one left registered could run this
        // check again without OK being pressed.
        if (c)
            c->cancelDescendantData(&ComponentPathDialog::validateAndAccept, this);
    }
    m_pending = nullptr;
    if (m_progress)
        m_progress->hide();
    ComponentType* type = component->componentType();
    if (!type) {
        showInvalidSelection(tr("The selected object is not valid."));
        return;
    }
    QStringList missing;
    // Collects every missing name before reporting, so that one message lists them all. With no
    // required slots, any type passes.
    for (const QString& name : requiredSlots) {
        if (!type->lookupSlot(name))
            missing << name;
    }
    if (!missing.isEmpty()) {
        showInvalidSelection(tr("The following slots required but missing: %1.").arg(missing.join(QLatin1Char(','))));
        return;
    }
    if (validateRequiredCompPath())
        accept();
}

bool ComponentPathDialog::validateRequiredCompPath()
{
    IComponent* chosen = selectedComponent();
    if (!m_data || !m_tree || !chosen)
        return false;
    // Without a generator no paths depend on the choice, so there is nothing to verify.
    if (!pathGenerator)
        return true;
    QStringList invalidComponents;
    QStringList invalidSlots;
    for (const QString& path : pathGenerator->generate(chosen)) {
        const QStringList parts = path.split(QLatin1Char('.'), Qt::KeepEmptyParts);
        // "/a/b" is checked as a component only, and "/a/b.out" also for its slot "out".
        // "/a/b.c.d" gives three parts, so it is logged and skipped without blocking the choice.
        if (parts.size() > 2) {
            LOG_WARN() << QStringLiteral("ignore invalid component path: ") + path;
            continue;
        }
        IComponent* component = m_data->componentByPath(parts.first());
        if (!component) {
            // Several slot paths may share one missing component, which is listed once.
            if (!invalidComponents.contains(parts.first()))
                invalidComponents << parts.first();
        } else if (parts.size() == 2 && !component->lookupSlot(parts.at(1))) {
            if (!invalidSlots.contains(path))
                invalidSlots << path;
        }
    }
    if (invalidComponents.isEmpty() && invalidSlots.isEmpty())
        return true;
    QString text = QStringLiteral("Following component and/or slot paths are invalid, if continue, these paths will be "
                                  "cleared, do you want to continue?");
    if (!invalidComponents.isEmpty())
        text += QStringLiteral("<br/>  Invalid Components: %1").arg(invalidComponents.join(QStringLiteral(", ")));
    if (!invalidSlots.isEmpty())
        text += QStringLiteral("<br/>  Invalid Slots: %1").arg(invalidSlots.join(QStringLiteral(", ")));
    // Yes lets the dialog be accepted although some paths do not resolve; nothing is cleared here.
    return Ask::warning(this, this, tr("Invalid Selection"), text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void ComponentPathDialog::onDataLoadFailed()
{
    // Once only: a fallback that cannot be loaded either must not start over.
    if (m_fallbackPath.isEmpty() || m_fallbackTried)
        return;
    // Set before scrolling, so that a failure of the fallback load already finds it.
    m_fallbackTried = true;
    m_tree->scrollToComponent(m_fallbackPath);
}
