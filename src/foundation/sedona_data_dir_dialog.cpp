/*
 * Asks for a folder path and a description and enables OK only while both pass their checks.
 * Whether text is typed, set by the caller or taken from browsing, it ends up in the two line
 * edits, whose change signals lead to updateButtonState. The getters read the editors, so
 * m_dataDir and m_desc hold only what the setters gave, not later edits.
 */
#include "sedona_data_dir_dialog.h"
#include "asking.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>

SedonaDataDirDialog::SedonaDataDirDialog(QWidget* parent)
    : QDialog(parent)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags()
                   & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                       | Qt::WindowContextHelpButtonHint));

    auto* grid = new QGridLayout(this);
    auto* pathLabel = new QLabel(tr("Path:"), this);
    // A default QDir stands for the working folder, so a new dialog starts with that folder's
    // absolute path until setDataDir is called.
    m_pathEditor = new QLineEdit(m_dataDir.absolutePath(), this);
    m_pathEditor->setObjectName(QStringLiteral("pathEditor"));
    m_pathEditor->setMinimumWidth(300);
    auto* browse = new QPushButton(tr("Browse"), this);
    browse->setObjectName(QStringLiteral("browseButton"));
    connect(browse, &QPushButton::clicked, this, &SedonaDataDirDialog::browseDataPath);
    grid->addWidget(pathLabel, 0, 0);
    grid->addWidget(m_pathEditor, 0, 1, 1, 2);
    grid->addWidget(browse, 0, 3);

    auto* descLabel = new QLabel(tr("Description:"), this);
    m_descEditor = new QLineEdit(m_desc, this);
    m_descEditor->setObjectName(QStringLiteral("descEditor"));
    m_descEditor->setMinimumWidth(300);
    // The validator needs at least one character, so an empty description fails hasAcceptableInput
    // and keeps OK disabled. It is a child of the editor and is deleted with it.
    m_descEditor->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral(".+")), m_descEditor));
    grid->addWidget(descLabel, 1, 0);
    grid->addWidget(m_descEditor, 1, 1, 1, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_okButton = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 2, 0, 1, 4);

    pathLabel->setBuddy(m_pathEditor);
    descLabel->setBuddy(m_descEditor);
    connect(m_pathEditor, &QLineEdit::textChanged, this, &SedonaDataDirDialog::updateButtonState);
    connect(m_descEditor, &QLineEdit::textChanged, this, &SedonaDataDirDialog::updateButtonState);

    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(tr("Sedona Data Folder Management"));
    // The editors got their first text before the signals were connected, so the first button
    // state must be computed here.
    updateButtonState();
}

void SedonaDataDirDialog::setDataDir(const QString& path)
{
    m_dataDir.setPath(path);
    m_pathEditor->setText(path);
}

void SedonaDataDirDialog::setDesc(const QString& desc)
{
    m_desc = desc;
    m_descEditor->setText(desc);
}

QDir SedonaDataDirDialog::dataDir() const
{
    // Built from the editor's text on each call, so it follows what the user typed after
    // setDataDir.
    return QDir(m_pathEditor->text());
}

QString SedonaDataDirDialog::desc() const
{
    return m_descEditor->text();
}

void SedonaDataDirDialog::updateButtonState()
{
    const QString path = m_pathEditor->text();
    // The path editor has no validator, so for the path it is the lookup on disk that decides.
    const bool ok = m_pathEditor->hasAcceptableInput() && m_descEditor->hasAcceptableInput()
        && QDir(path).exists();
    m_okButton->setEnabled(ok);
}

void SedonaDataDirDialog::browseDataPath()
{
    // Browsing starts from the folder given to setDataDir, not from text typed since then. An
    // empty result leaves the dialog as it was.
    const QString chosen =
        Ask::existingDirectory(this, this, tr("Choose Sedona Data Directory"), m_dataDir.absolutePath());
    if (chosen.isEmpty())
        return;
    takeChosenFolder(chosen);
}

bool SedonaDataDirDialog::takeChosenFolder(const QString& path)
{
    const QString folder = QDir::fromNativeSeparators(path);
    const QDir dir(folder);
    if (!dir.exists()) {
        Ask::warning(this, this, tr("Invalid Directory"), tr("Choosed directory does not exist!"),
                             QMessageBox::Ok);
        return false;
    }
    // Stops at the first missing folder: with "bin" there but neither "kits" nor "platforms", one
    // warning names "kits". A plain file of that name does not count, because isDir is asked.
    for (const char* sub : {"bin", "kits", "platforms"}) {
        if (!QFileInfo(dir.filePath(QLatin1String(sub))).isDir()) {
            Ask::warning(this, this, tr("Missing Sub Folder"),
                                 tr("Can not find folder %1").arg(QLatin1String(sub)), QMessageBox::Ok);
            return false;
        }
    }
    // A changed text emits textChanged, which updates the OK button, so no extra call is needed.
    // m_dataDir keeps its old value.
    m_pathEditor->setText(dir.absolutePath());
    return true;
}
