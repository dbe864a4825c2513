/*
 * Adds a list of base binding paths beside the name and category form that the base dialog builds.
 * createForm() wraps that form in a frame and puts a two-column tree next to it, filled from the
 * paths given to the constructor. No member points to the tree: basePath() finds it again by its
 * object name and reads the current row.
 */
#include "gx_composite_edit_dialog.h"

#include "app_paths.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QTreeWidget>

GxCompositeEditDialog::GxCompositeEditDialog(const QString& name, const QString& category, const QStringList& basePaths,
                                             const QString& currentBasePath, QWidget* parent)
    : CompositeEditDialog(name, category, parent)
    , m_basePaths(basePaths)
    , m_currentBasePath(currentBasePath)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                                     | Qt::WindowMaximizeButtonHint));
}

QDir GxCompositeEditDialog::userLibDir() const
{
    return userLibGraphicDir();
}

QFrame* GxCompositeEditDialog::createForm()
{
    QFrame* base = CompositeEditDialog::createForm();
    // Without paths the base form is returned as it is. No tree exists then, so basePath() gives
    // an empty string.
    if (m_basePaths.isEmpty())
        return base;

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Panel);
    frame->setLineWidth(0);
    auto* layout = new QHBoxLayout(frame);
    base->setParent(frame);
    layout->addWidget(base);
    auto* line = new QFrame(frame);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Raised);
    layout->addWidget(line);

    auto* tree = new QTreeWidget(frame);
    tree->setObjectName(QStringLiteral("basePathEditor"));
    tree->setIndentation(0);
    tree->setRootIsDecorated(false);
    tree->setHeaderLabels({tr("Current"), tr("Base Binding Path")});
    QTreeWidgetItem* marked = nullptr;
    for (const QString& path : qAsConst(m_basePaths)) {
        auto* item = new QTreeWidgetItem(tree, {QString(), path});
        if (path == m_currentBasePath)
            marked = item;
    }
    // A current path that matches no row falls back to the first one, which exists because the
    // empty list returned earlier.
    if (!marked)
        marked = tree->topLevelItem(0);
    // The asterisk stays on the path in use at opening, while the current row follows the user.
    marked->setText(0, QStringLiteral("*"));
    tree->setCurrentItem(marked);
    tree->resizeColumnToContents(0);
    layout->addWidget(tree);
    return frame;
}

QString GxCompositeEditDialog::basePath() const
{
    // The name must equal the one set in createForm().
    auto* tree = findChild<QTreeWidget*>(QStringLiteral("basePathEditor"));
    if (!tree || !tree->currentItem())
        return QString();
    return tree->currentItem()->text(1);
}
