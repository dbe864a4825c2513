/*
 * Builds a tree of widget scripts and folders found on disk, and lets the user rename or delete
 * them. The constructor fills the tree once through populateWidgets(), and each row carries its
 * absolute path under Qt::UserRole. The rename and delete handlers go by that path, change the
 * disk first, and then touch only the rows concerned, without a new scan. Listing and renaming
 * share one pattern for the display-name line, so both agree on which line holds the name.
 */
#include "dashboard_widget_management_dialog.h"
#include "asking.h"

#include "app_paths.h"
#include "file_utils.h"
#include "input_dialog.h"

#include <QTreeWidgetItemIterator>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The line without its end ("\n", and a "\r" before it).
QByteArray lineContent(const QByteArray& line)
{
    QByteArray content = line;
    if (content.endsWith('\n'))
        content.chop(1);
    // The "\n" has to go first, since endsWith('\r') sees the carriage return only once it is
    // last: "abc\r\n" becomes "abc\r", then "abc".
    if (content.endsWith('\r'))
        content.chop(1);
    return content;
}

// Cuts after each "\n", so joining the pieces gives back the same bytes: "a\r\nb" becomes "a\r\n"
// and "b". Empty input gives an empty list.
QList<QByteArray> splitKeepingEnds(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    int start = 0;
    while (start < bytes.size()) {
        int end = bytes.indexOf('\n', start);
        // indexOf() gives -1 for a last line without a newline; that line then runs to the end of
        // the bytes.
        end = end < 0 ? bytes.size() : end + 1;
        lines << bytes.mid(start, end - start);
        start = end;
    }
    return lines;
}

} // namespace

// The pattern takes a whole line such as 'display_name': 'Pump 1', with its trailing comma, and
// captures the name as group 1. Both users of the pattern rely on that group number.
DashboardWidgetManagementDialog::DashboardWidgetManagementDialog(QWidget* parent)
    : QDialog(parent)
    , m_displayNamePattern(QStringLiteral("^\\s*'display_name'\\s*:\\s*'([-_ 0-9a-zA-Z]{1,128})',\\s*$"))
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                                     | Qt::WindowMaximizeButtonHint));
    setupUi();
}

void DashboardWidgetManagementDialog::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("widgetTreeWidget"));
    m_tree->setColumnCount(1);
    m_tree->setHeaderLabels({tr("Name")});
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setAlternatingRowColors(true);
    // The rows must exist before expandAll(), which opens only the items present at that moment.
    populateWidgets(dashboardWidgetsDir(), m_tree, nullptr);
    m_tree->expandAll();
    layout->addWidget(m_tree);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this);
    buttons->button(QDialogButtonBox::Close)->setIcon(QIcon(QStringLiteral("images/icons/x16/close.png")));
    QPushButton* rename = buttons->addButton(tr("Rename"), QDialogButtonBox::ActionRole);
    rename->setIcon(QIcon(QStringLiteral("images/icons/x16/edit.png")));
    QPushButton* remove = buttons->addButton(tr("Delete"), QDialogButtonBox::ActionRole);
    remove->setIcon(QIcon(QStringLiteral("images/icons/x16/delete.png")));
    connect(rename, &QPushButton::clicked, this, &DashboardWidgetManagementDialog::onRenameWidget);
    connect(remove, &QPushButton::clicked, this, &DashboardWidgetManagementDialog::onDelWidget);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setWindowTitle(tr("Manage Dashboard Widget"));
}

// Adds one row per entry and calls itself for each folder with that folder's row as parent; a null
// parent means the top level. Folders get a row even when nothing in them qualifies, while a file
// needs the "_widget.js" ending and a display-name line.
void DashboardWidgetManagementDialog::populateWidgets(const QDir& folder, QTreeWidget* tree, QTreeWidgetItem* parent)
{
    const QRegularExpression pattern(m_displayNamePattern);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        QString text;
        if (entry.isDir()) {
            text = entry.baseName();
        } else {
            if (!entry.fileName().endsWith(QLatin1String("_widget.js")))
                continue;
            QFile file(entry.absoluteFilePath());
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(lineContent(file.readLine()));
                const QRegularExpressionMatch match = pattern.match(line);
                if (match.hasMatch()) {
                    text = match.captured(1);
                    break;
                }
            }
            // The pattern wants at least one character in the name, so an empty text here means
            // that no line matched.
            if (text.isEmpty())
                continue;
        }
        auto* item = parent ? new QTreeWidgetItem(parent, {text}) : new QTreeWidgetItem(tree, {text});
        item->setData(0, Qt::UserRole, entry.absoluteFilePath());
        if (entry.isDir())
            populateWidgets(QDir(entry.absoluteFilePath()), tree, item);
    }
}

// Reads raw bytes, without text translation, so that the line ends survive. When no line matches,
// the same bytes are written back and the result is still that of the write.
bool DashboardWidgetManagementDialog::replaceDisplayName(const QString& filePath, const QString& newName)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = splitKeepingEnds(file.readAll());
    file.close();

    const QRegularExpression pattern(m_displayNamePattern);
    for (QByteArray& line : lines) {
        const QByteArray content = lineContent(line);
        const QString text = QString::fromUtf8(content);
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch())
            continue;
        // The match offsets count characters of the decoded text, not bytes, so the line is cut as
        // a QString and encoded again. For "'display_name': 'Old',\r\n" the parts are
        // "'display_name': '", the new name, "'," and the "\r\n" taken from the original line.
        const QByteArray before = text.left(match.capturedStart(1)).toUtf8();
        const QByteArray after = text.mid(match.capturedEnd(1)).toUtf8();
        line = before + newName.toUtf8() + after + line.mid(content.size());
        break;
    }

    // Written whole or not at all: a failure keeps the old file.
    QSaveFile out(filePath);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray& line : qAsConst(lines)) {
        // Leaving without commit() makes QSaveFile drop its temporary file.
        if (out.write(line) != line.size())
            return false;
    }
    return out.commit();
}

void DashboardWidgetManagementDialog::onRenameWidget()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    if (selected.size() != 1)
        return;
    QTreeWidgetItem* item = selected.first();
    const QString path = item->data(0, Qt::UserRole).toString();
    if (!QFileInfo(path).isFile())
        return;
    Ask::Dialog<InputDialog> dialog(this, this);
    dialog->setInputType(InputDialog::Text);
    // Allows the same characters and length as the display-name pattern. A name such as "Pump #1"
    // would no longer match there, and the file would be missing from the next listing.
    dialog->setRegExp(QRegularExpression(QStringLiteral("^([-_ 0-9a-zA-Z]){1,128}$")));
    dialog->setPrompt(tr("New Widget DisplayName:"));
    dialog->setupUI();
    if (!dialog.accepted())
        return;
    const QString name = dialog->lineEdit()->text();
    if (!replaceDisplayName(path, name))
        return;
    // The row is found again: the list may have been refilled meanwhile.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() == path)
            (*it)->setText(0, name);
    }
}

void DashboardWidgetManagementDialog::onDelWidget()
{
    const auto answer = Ask::warning(this, this, tr("Delete Widget"), tr("Are you sure to delete these widgets?"),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The selection is read after the answer, so no item pointer is held while the question is
    // open.
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    // Only the topmost selected rows are kept. Deleting a folder's item also deletes its child
    // items, so with a folder and a file inside it both selected, the file's pointer would dangle
    // when its turn came.
    QList<QTreeWidgetItem*> roots;
    for (QTreeWidgetItem* item : selected) {
        bool ancestorSelected = false;
        for (QTreeWidgetItem* p = item->parent(); p && !ancestorSelected; p = p->parent())
            ancestorSelected = p->isSelected();
        if (!ancestorSelected)
            roots << item;
    }
    QStringList failed;
    for (QTreeWidgetItem* item : qAsConst(roots)) {
        const QString path = item->data(0, Qt::UserRole).toString();
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        // A link to a folder also reports isDir(), so the link test keeps the recursive delete
        // from following it; QFile::remove() takes away the link alone. The test above lets broken
        // links through, as exists() is false for them.
        const bool removed = info.isDir() && !info.isSymLink() ? removeDirRecursively(path) : QFile::remove(path);
        if (!removed) {
            failed << path;
            continue;
        }
        delete item;
    }
    if (!failed.isEmpty()) {
        Ask::warning(this, this, tr("Delete Widget"),
                             tr("These widgets could not be deleted:\n%1").arg(failed.join(QLatin1Char('\n'))));
    }
}
