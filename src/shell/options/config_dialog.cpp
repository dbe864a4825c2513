/*
 * Builds the options dialog, checks its pages and saves them. The constructor makes just the page
 * list; setupUI must be called afterwards, since it fills the stack through the virtual addPages,
 * which could not reach a derived class from the base constructor. A page's changed signal leads
 * to updateState, which asks the pages for their validity and greys OK with the reasons shown. OK
 * leads to save, which closes the dialog if no page failed. Row i of the list and index i of the
 * stack mean the same page, so both must be filled in step.
 */
#include "config_dialog.h"

#include "option_pages.h"
#include "settings.h"
#include "validators.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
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

// Typing sets a line edit's modified flag and setText clears it, so text filled in by code does
// not count. Check boxes and other controls are not seen here; a page that has them needs its own
// override.
bool Page::isModified() const
{
    const QList<QLineEdit*> edits = findChildren<QLineEdit*>();
    for (const QLineEdit* edit : edits) {
        if (edit->isModified())
            return true;
    }
    return false;
}

// A line edit without validator or input mask is acceptable with any text, and a page without line
// edits is valid.
bool Page::isValid() const
{
    const QList<QLineEdit*> edits = findChildren<QLineEdit*>();
    for (const QLineEdit* edit : edits) {
        if (!edit->hasAcceptableInput())
            return false;
    }
    return true;
}

QString Page::invalidReason() const
{
    QStringList reasons;
    const QList<QLineEdit*> edits = findChildren<QLineEdit*>();
    for (const QLineEdit* edit : edits) {
        // Other validators have no wording to give, so their fields are passed over.
        if (const auto* validator = qobject_cast<const WholeNumberValidator*>(edit->validator())) {
            const QString reason = validator->refusal(edit->property("fieldLabel").toString(), edit->text());
            if (!reason.isEmpty())
                reasons << reason;
        }
    }
    return reasons.join(QLatin1Char(' '));
}

ConfigDialog::ConfigDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    // The list has no parent until setupUI puts it into the layout.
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
    // Listing the flags outright leaves out dragging, editing and checking.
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
    // Connected after the pages are in, so the first changePage comes from setCurrentRow below,
    // when the stack is complete.
    connect(m_pageList, &QListWidget::currentItemChanged, this, &ConfigDialog::changePage);
    m_pageList->setCurrentRow(0);

    auto* top = new QHBoxLayout;
    top->addWidget(m_pageList, 0);
    top->addWidget(m_pageStack, 1);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    // Says why OK is greyed.
    m_invalidReason = new QLabel;
    m_invalidReason->setObjectName(QStringLiteral("invalidReason"));
    m_invalidReason->setWordWrap(true);
    // The reasons may carry text typed by the user; as plain text, a typed tag is not read as
    // markup.
    m_invalidReason->setTextFormat(Qt::PlainText);
    m_invalidReason->hide();
    auto* main = new QVBoxLayout;
    main->addLayout(top);
    main->addSpacing(12);
    main->addWidget(m_invalidReason);
    main->addWidget(m_buttonBox);
    setLayout(main);
    // save() closes the dialog unless a page failed to save.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &ConfigDialog::save);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setWindowTitle(tr("Options"));
    // Comes after the button box, stack and label exist, so that OK starts in the right state for
    // the stored values.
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
    // The current item is null when the list loses its selection; the previous page then stays in
    // front.
    QListWidgetItem* item = current ? current : previous;
    if (item)
        m_pageStack->setCurrentIndex(m_pageList->row(item));
}

void ConfigDialog::updateState()
{
    // addPage connects pages before the button box is made, so a page that emits changed that
    // early must find nothing to do here.
    if (!m_buttonBox || !m_pageStack)
        return;
    bool valid = true;
    QStringList reasons;
    for (int i = 0; i < m_pageStack->count(); ++i) {
        auto* page = qobject_cast<Page*>(m_pageStack->widget(i));
        if (!page || page->isValid())
            continue;
        valid = false;
        const QString reason = page->invalidReason();
        // Both values go into one arg call, so a percent sequence inside the title or the reason
        // is not itself replaced.
        if (!reason.isEmpty())
            reasons << tr("%1: %2").arg(m_pageList->item(i) ? m_pageList->item(i)->text() : QString(), reason);
    }
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(valid);
    if (m_invalidReason) {
        m_invalidReason->setText(reasons.join(QLatin1Char('\n')));
        m_invalidReason->setVisible(!reasons.isEmpty());
    }
}

// Goes through the whole stack even after a failure and remembers the first one. If page 0 saves,
// page 1 fails and page 2 saves, then 0 and 2 are written and announced, and row 1 comes to the
// front.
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
    // The geometry is stored even when a page failed; Cancel does not come through here and stores
    // none.
    QSettings().setValue(geometryKey(), saveGeometry());
    // A page that could not save has said why; it stays in front with the
    // user's entries so that nothing is lost.
    if (failed >= 0) {
        m_pageList->setCurrentRow(failed);
        return;
    }
    accept();
}
