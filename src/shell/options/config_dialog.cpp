#include "config_dialog.h"

#include "option_pages.h"
#include "settings.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

Page::Page(QWidget* parent)
    : QWidget(parent)
{
}

bool Page::isModified() const
{
    const QList<QLineEdit*> edits = findChildren<QLineEdit*>();
    for (const QLineEdit* edit : edits) {
        if (edit->isModified())
            return true;
    }
    return false;
}

bool Page::isValid() const
{
    const QList<QLineEdit*> edits = findChildren<QLineEdit*>();
    for (const QLineEdit* edit : edits) {
        if (!edit->hasAcceptableInput())
            return false;
    }
    return true;
}

ConfigDialog::ConfigDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    m_pageList = new QListWidget;
    m_pageList->setObjectName(QStringLiteral("pageList"));
    m_pageList->setViewMode(QListView::IconMode);
    m_pageList->setFlow(QListView::TopToBottom);
    m_pageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pageList->setIconSize(QSize(48, 48));
    m_pageList->setMovement(QListView::Static);
    m_pageList->setFixedWidth(84);
    m_pageList->setSpacing(12);
}

void ConfigDialog::addPage(QStackedWidget* stack, QListWidget* list, Page* page, const QIcon& icon, const QString& title)
{
    stack->addWidget(page);
    auto* item = new QListWidgetItem(icon, title, list);
    item->setTextAlignment(Qt::AlignHCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    connect(page, &Page::changed, this, &ConfigDialog::updateState);
}

QString ConfigDialog::geometryKey() const
{
    return windowStateKey(this, QStringLiteral("General/ConfigDialog"), QStringLiteral("geometry"));
}

void ConfigDialog::setupUI()
{
    m_pageStack = new QStackedWidget;
    m_pageStack->setObjectName(QStringLiteral("pageStack"));
    addPages(m_pageStack, m_pageList);
    connect(m_pageList, &QListWidget::currentItemChanged, this, &ConfigDialog::changePage);
    m_pageList->setCurrentRow(0);

    auto* top = new QHBoxLayout;
    top->addWidget(m_pageList, 0);
    top->addWidget(m_pageStack, 1);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    auto* main = new QVBoxLayout;
    main->addLayout(top);
    main->addSpacing(12);
    main->addWidget(m_buttonBox);
    setLayout(main);
    // save() closes the dialog unless a page failed to save.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &ConfigDialog::save);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setWindowTitle(tr("Options"));
    updateState();
    QSettings settings;
    if (settings.contains(geometryKey()))
        restoreGeometry(settings.value(geometryKey()).toByteArray());
}

void ConfigDialog::addPages(QStackedWidget* stack, QListWidget* list)
{
    const QIcon icon(QStringLiteral("images/icons/x48/app_active.png"));
    addPage(stack, list, new UIStylePage, icon, UIStylePage::title());
    addPage(stack, list, new CommConfigurationPage, icon, CommConfigurationPage::title());
    addPage(stack, list, new GraphicsConfigurationPage, icon, GraphicsConfigurationPage::title());
}

void ConfigDialog::changePage(QListWidgetItem* current, QListWidgetItem* previous)
{
    QListWidgetItem* item = current ? current : previous;
    if (item)
        m_pageStack->setCurrentIndex(m_pageList->row(item));
}

void ConfigDialog::updateState()
{
    if (!m_buttonBox || !m_pageStack)
        return;
    bool valid = true;
    for (int i = 0; i < m_pageStack->count() && valid; ++i) {
        if (auto* page = qobject_cast<Page*>(m_pageStack->widget(i)))
            valid = page->isValid();
    }
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(valid);
}

void ConfigDialog::save()
{
    int failed = -1;
    for (int i = 0; i < m_pageStack->count(); ++i) {
        auto* page = qobject_cast<Page*>(m_pageStack->widget(i));
        if (!page)
            continue;
        if (page->save())
            emit configPageSaved(page);
        else if (failed < 0)
            failed = i;
    }
    QSettings().setValue(geometryKey(), saveGeometry());
    // A page that could not save has said why; it stays in front with the
    // user's entries so that nothing is lost.
    if (failed >= 0) {
        m_pageList->setCurrentRow(failed);
        return;
    }
    accept();
}
