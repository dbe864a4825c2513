/*
 * Lets the user pick a page from a tree or type a URL, and holds the result until the dialog
 * closes. The constructor copies the widget's link, label and target into members, and setupUi
 * builds the controls from those copies, so the copying must come first. OK takes the visible
 * tab's link through candidateLink; Delete empties the link instead. Both end in accept(), and
 * neither writes to the widget: the result is read through the getters.
 */
#include "edit_link_dialog.h"
#include "asking.h"

#include "graphic_tree_view.h"
#include "gx_widget.h"
#include "settings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const QString kArea = QStringLiteral("Wiresheet/EditLinkDialog");
}

EditLinkDialog::EditLinkDialog(GxWidget* widget, QAbstractItemModel* pageModel, QWidget* parent)
    : QDialog(parent)
{
    if (widget) {
        m_link = widget->link();
        m_label = widget->linkLabel();
        const QString target = widget->linkTarget();
        // A widget without a target keeps the member's default, "_self"; a null widget does too,
        // with an empty link and label.
        if (!target.isEmpty())
            m_target = target;
    }
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    setupUi(pageModel);
}

void EditLinkDialog::setupUi(QAbstractItemModel* pageModel)
{
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tree = new GraphicTreeView(m_tabs);
    // candidateLink recognises the tree tab by this object name, so the two strings must stay
    // equal.
    m_tree->setObjectName(QStringLiteral("graphicLinkWidget"));
    if (pageModel)
        m_tree->setModel(pageModel);
    m_tabs->addTab(m_tree, tr("Graphic Link"));
    auto* urlFrame = new QFrame(m_tabs);
    urlFrame->setObjectName(QStringLiteral("urlLinkWidget"));
    auto* urlLayout = new QHBoxLayout(urlFrame);
    auto* urlLabel = new QLabel(tr("URL:"), urlFrame);
    m_urlEdit = new QLineEdit(QStringLiteral("http://"), urlFrame);
    m_urlEdit->selectAll();
    urlLabel->setBuddy(m_urlEdit);
    urlLayout->addWidget(urlLabel);
    urlLayout->addWidget(m_urlEdit);
    m_tabs->addTab(urlFrame, tr("URL Link"));
    layout->addWidget(m_tabs);

    auto* row = new QHBoxLayout;
    auto* nameLabel = new QLabel(tr("Label:"), this);
    m_labelEdit = new QLineEdit(m_label, this);
    m_labelEdit->setObjectName(QStringLiteral("linkNameEdit"));
    nameLabel->setBuddy(m_labelEdit);
    m_targetBox = new QComboBox(this);
    m_targetBox->setObjectName(QStringLiteral("linkTargetComboBox"));
    m_targetBox->addItem(tr("Open In Current Window"), QStringLiteral("_self"));
    m_targetBox->addItem(tr("Open In New Tab"), QStringLiteral("_blank"));
    m_targetBox->addItem(tr("Open In New Window"), QStringLiteral("NewWindow"));
    m_targetBox->addItem(tr("Open In Parent Frame(for iframe)"), QStringLiteral("_parent"));
    // The stored target is matched against the items' data, not their translated text. A target
    // not in the list gives -1 and shows the first entry, so OK then stores "_self".
    const int current = m_targetBox->findData(m_target, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_targetBox->setCurrentIndex(current < 0 ? 0 : current);
    row->addWidget(nameLabel);
    row->addWidget(m_labelEdit, 1);
    row->addWidget(m_targetBox);
    row->addStretch();
    layout->addLayout(row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A button with ActionRole emits neither accepted nor rejected, hence its own connection
    // below.
    QPushButton* remove = buttons->addButton(tr("Delete"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &EditLinkDialog::onAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(remove, &QPushButton::clicked, this, &EditLinkDialog::onDeleteLink);
    layout->addWidget(buttons);

    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(tr("Edit Link"));
    const QString key = windowStateKey(this, kArea, QStringLiteral("geometry"));
    QSettings settings;
    if (settings.contains(key))
        restoreGeometry(settings.value(key).toByteArray());
    else
        resize(500, 260);

    // Decides which tab opens: "floor1.gr" is a page and goes to the tree, while an "http" link
    // ending in ".gr" goes to the URL tab, as does "docs/help.html".
    if (m_link.isEmpty() || (m_link.endsWith(QLatin1String(".gr")) && !m_link.startsWith(QLatin1String("http")))) {
        m_tabs->setCurrentIndex(0);
        // An empty link selects nothing but opens the pages to pick from.
        m_tree->selectGraphic(m_link);
    } else {
        m_tabs->setCurrentIndex(1);
        m_urlEdit->setText(m_link);
    }
}

// Judges the scheme alone, in lower case, so "HTTPS" passes. Text without a scheme, such as
// "docs/help.html", passes as a relative address.
bool EditLinkDialog::isAllowedUrl(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme.isEmpty() || scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString EditLinkDialog::candidateLink() const
{
    QWidget* page = m_tabs->currentWidget();
    if (page && page->objectName() == QLatin1String("graphicLinkWidget")) {
        auto* model = dynamic_cast<IGraphicTreeModel*>(m_tree->model());
        // A missing model, or one of another type, makes the cast null and the path empty. A tree
        // entry whose path lacks ".gr" is refused as well.
        const QString path = model ? model->graphicPath(m_tree->currentIndex(), true) : QString();
        return (!path.isEmpty() && path.endsWith(QLatin1String(".gr"))) ? path : QString();
    }
    const QString text = m_urlEdit->text();
    return isAllowedUrl(text) ? text : QString();
}

void EditLinkDialog::onAccept()
{
    const QString candidate = candidateLink();
    if (candidate.isEmpty()) {
        Ask::warning(this, this, tr("Invalid Link"), tr("Please input a valid link"), QMessageBox::Ok);
        // The dialog stays open and the members keep their earlier values, since they are set only
        // once the link has passed.
        return;
    }
    m_link = candidate;
    m_label = m_labelEdit->text();
    m_target = m_targetBox->currentData().toString();
    // Only OK stores the geometry; Cancel and Delete leave the saved one as it was.
    QSettings().setValue(windowStateKey(this, kArea, QStringLiteral("geometry")), saveGeometry());
    accept();
}

// Bypasses onAccept, which would refuse an empty link. The caller sees an accepted dialog whose
// link is empty.
void EditLinkDialog::onDeleteLink()
{
    m_link.clear();
    m_label.clear();
    m_target = QStringLiteral("_self");
    accept();
}
