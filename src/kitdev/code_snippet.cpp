#include "code_snippet.h"

#include "app_paths.h"
#include "logger.h"

#include <QDomDocument>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

QHash<QString, QString>& snippetTable()
{
    static QHash<QString, QString> table;
    return table;
}

const QString kGroup = QStringLiteral("KitDev/Editor/CodeSnippet");
const int kTriggerRole = Qt::UserRole;
const int kContentRole = Qt::UserRole + 1;

void loadShippedSnippets(QHash<QString, QString>& table)
{
    QFile file(CodeSnippetDataModel::defaultSnippetsPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDomDocument doc;
    if (!doc.setContent(file.readAll()))
        return;
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("Snippet")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Snippet")))
        table.insert(e.attribute(QStringLiteral("trigger")), e.text());
}

} // namespace

CodeSnippetDataModel::CodeSnippetDataModel(QObject* parent) : BaseDataModel(parent)
{
    setRootItem(new TreeItem(QStringList{tr("Trigger")}));
    loadSnippets();
    const QHash<QString, QString> table = snippetTable();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        auto* item = new TreeItem(rootItem());
        item->setData(Qt::DisplayRole, it.key(), 0);
        item->setData(kTriggerRole, it.key(), 0);
        item->setData(kContentRole, it.value(), 0);
        rootItem()->appendChild(item);
    }
}

QString CodeSnippetDataModel::defaultSnippetsPath()
{
    return appDataDir().filePath(QStringLiteral("default_config/KitDev/snippets.xml"));
}

QHash<QString, QString> CodeSnippetDataModel::snippets() { return snippetTable(); }

void CodeSnippetDataModel::loadSnippets()
{
    QHash<QString, QString>& table = snippetTable();
    table.clear();
    QSettings settings;
    settings.beginGroup(kGroup);
    if (!settings.contains(QStringLiteral("Snippets/size"))) {
        settings.endGroup();
        loadShippedSnippets(table);
        return;
    }
    const int size = settings.beginReadArray(QStringLiteral("Snippets"));
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        table.insert(settings.value(QStringLiteral("trigger")).toString(),
                     settings.value(QStringLiteral("content")).toString());
    }
    settings.endArray();
    settings.endGroup();
}

void CodeSnippetDataModel::addSnippet(const QString& trigger, const QString& content)
{
    auto* item = new TreeItem(rootItem());
    item->setData(Qt::DisplayRole, trigger + QLatin1Char('*'), 0);
    item->setData(kTriggerRole, trigger, 0);
    item->setData(kContentRole, content, 0);
    appendItems({item});
}

bool CodeSnippetDataModel::isValidTrigger(const QModelIndex& index, const QString& trigger) const
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("\\w+")),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.match(trigger).hasMatch())
        return false;
    for (int row = 0; row < rowCount(); ++row) {
        if (row == index.row())
            continue;
        if (data(this->index(row, 0), kTriggerRole).toString() == trigger)
            return false;
    }
    return true;
}

void CodeSnippetDataModel::saveSnippets()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    settings.remove(QStringLiteral("Snippets"));
    settings.beginWriteArray(QStringLiteral("Snippets"), rowCount());
    for (int row = 0; row < rowCount(); ++row) {
        settings.setArrayIndex(row);
        const QModelIndex idx = index(row, 0);
        settings.setValue(QStringLiteral("trigger"), data(idx, kTriggerRole).toString());
        settings.setValue(QStringLiteral("content"), data(idx, kContentRole).toString());
    }
    settings.endArray();
    settings.endGroup();
    settings.sync();
    loadSnippets();
}

CodeSnippetPanel::CodeSnippetPanel(QWidget* parent) : QFrame(parent)
{
    auto* layout = new QHBoxLayout(this);
    m_view = new QTreeView(this);
    m_view->setRootIsDecorated(false);
    m_view->setAlternatingRowColors(true);
    m_model = new CodeSnippetDataModel(this);
    m_view->setModel(m_model);
    layout->addWidget(m_view, 0);
    layout->addWidget(createEditPanel(), 1);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CodeSnippetPanel::onCurSnippetChanged);
    m_view->setCurrentIndex(m_model->index(0, 0));
}

QWidget* CodeSnippetPanel::createEditPanel()
{
    auto* frame = new QFrame(this);
    auto* vbox = new QVBoxLayout(frame);
    vbox->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* trigger = new QLineEdit(frame);
    trigger->setObjectName(QStringLiteral("triggerEdit"));
    auto* content = new QPlainTextEdit(frame);
    content->setObjectName(QStringLiteral("contentEdit"));
    auto* hint = new QLabel(
        tr("Placeholder '<cursor>' can be used to mark the cursor position just after the code snippet expanded."),
        frame);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("QLabel { color : grey; }"));
    form->addRow(tr("Trigger:"), trigger);
    form->addRow(tr("Content:"), content);
    form->addRow(QString(), hint);
    vbox->addLayout(form, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* newBtn = new QPushButton(tr("New"), frame);
    auto* delBtn = new QPushButton(tr("Delete"), frame);
    auto* saveBtn = new QPushButton(tr("Save"), frame);
    saveBtn->setObjectName(QStringLiteral("saveBtn"));
    buttons->addWidget(newBtn);
    buttons->addWidget(delBtn);
    buttons->addSpacing(2);
    buttons->addWidget(saveBtn);
    vbox->addLayout(buttons, 0);

    connect(trigger, &QLineEdit::textChanged, this, &CodeSnippetPanel::onSnippetEdited);
    connect(content, &QPlainTextEdit::textChanged, this, &CodeSnippetPanel::onSnippetEdited);
    connect(newBtn, &QPushButton::clicked, this, &CodeSnippetPanel::onNewSnippet);
    connect(delBtn, &QPushButton::clicked, this, &CodeSnippetPanel::onDeleteSnippet);
    connect(saveBtn, &QPushButton::clicked, this, &CodeSnippetPanel::onSaveSnippet);
    return frame;
}

void CodeSnippetPanel::updateSnippetState()
{
    auto* triggerEdit = findChild<QLineEdit*>(QStringLiteral("triggerEdit"));
    auto* contentEdit = findChild<QPlainTextEdit*>(QStringLiteral("contentEdit"));
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid() || !triggerEdit || !contentEdit)
        return;
    const QString trigger = triggerEdit->text().trimmed();
    const QString content = contentEdit->toPlainText();
    const bool changed = trigger != m_model->data(current, kTriggerRole).toString()
        || content != m_model->data(current, kContentRole).toString();
    m_model->setData(current, changed ? trigger + QLatin1Char('*') : trigger, Qt::DisplayRole);
    if (auto* save = findChild<QPushButton*>(QStringLiteral("saveBtn")))
        save->setEnabled(changed && m_model->isValidTrigger(current, trigger) && !content.isEmpty());
}

bool CodeSnippetPanel::onSaveSnippet()
{
    auto* triggerEdit = findChild<QLineEdit*>(QStringLiteral("triggerEdit"));
    auto* contentEdit = findChild<QPlainTextEdit*>(QStringLiteral("contentEdit"));
    if (!triggerEdit || !contentEdit)
        return true;
    const QString trigger = triggerEdit->text().trimmed();
    const QString content = contentEdit->toPlainText();
    if (trigger.isEmpty())
        return true;
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid() && m_model->isValidTrigger(current, trigger) && !content.isEmpty()) {
        m_model->setData(current, trigger, kTriggerRole);
        m_model->setData(current, content, kContentRole);
        m_model->setData(current, trigger, Qt::DisplayRole);
        m_model->saveSnippets();
        emit snippetChanged(false);
        updateSnippetState();
        return true;
    }
    QMessageBox::warning(this, tr("Cann't save snippet"), tr("Invalid trigger name"), QMessageBox::Ok);
    return false;
}

void CodeSnippetPanel::onNewSnippet()
{
    m_model->addSnippet(QStringLiteral("TriggerKey"), QString());
    m_view->setCurrentIndex(m_model->index(m_model->rowCount() - 1, 0));
    updateSnippetState();
}

void CodeSnippetPanel::onDeleteSnippet()
{
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid())
        m_model->removeRows(current.row(), 1);
    m_model->saveSnippets();
    m_view->setCurrentIndex(m_model->index(0, 0));
}

void CodeSnippetPanel::onCurSnippetChanged(const QModelIndex& current, const QModelIndex& previous)
{
    auto* triggerEdit = findChild<QLineEdit*>(QStringLiteral("triggerEdit"));
    auto* contentEdit = findChild<QPlainTextEdit*>(QStringLiteral("contentEdit"));
    if (triggerEdit && contentEdit) {
        triggerEdit->setText(m_model->data(current, kTriggerRole).toString());
        contentEdit->setPlainText(m_model->data(current, kContentRole).toString());
    }
    if (previous.isValid())
        m_model->setData(previous, m_model->data(previous, kTriggerRole), Qt::DisplayRole);
    if (contentEdit)
        contentEdit->setFocus();
}

void CodeSnippetPanel::onSnippetEdited()
{
    emit snippetChanged(true);
    updateSnippetState();
}
