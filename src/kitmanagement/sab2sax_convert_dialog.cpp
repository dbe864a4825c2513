/*
 * Lets the user pick one application file and a data folder, and hands the file to a
 * SabSaxConvertFlow that does the conversion. The dialog is also the device context such a flow
 * can ask: it answers with the proxy and commander of the device data, or null when there is none,
 * and with the "bin" folder of the chosen data folder. A new conversion replaces the former flow.
 * When the flow reports a converted file, the dialog keeps its path and offers to open its folder.
 */
#include "sab2sax_convert_dialog.h"

#include "app_paths.h"
#include "data_folder_chooser.h"
#include "file_utils.h"
#include "logger.h"
#include "settings.h"

#include "isedona_data.h"
#include "isox_commander.h"
#include "sedona_proxy.h"
#include "sox_commander.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

Sab2SaxConvertDialog::Sab2SaxConvertDialog(QObject* deviceData, QWidget* parent)
    : QDialog(parent)
    , m_deviceData(deviceData)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    setWindowTitle(tr("Sab/Sax Conversion"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;

    auto* pathRow = new QHBoxLayout;
    auto* pathEditor = new QLineEdit(this);
    // onChooseFile() and doConvert() find the editor by this name and do nothing when it is not
    // found, so the name must be the same in all three places.
    pathEditor->setObjectName(QStringLiteral("filePathEditor"));
    // A disabled editor takes no typing, but setText() still works: the path comes from the file
    // dialog.
    pathEditor->setEnabled(false);
    pathRow->addWidget(pathEditor, 1);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    connect(browse, &QPushButton::clicked, this, &Sab2SaxConvertDialog::onChooseFile);
    pathRow->addWidget(browse);
    form->addRow(tr("Sab/Sax File Path:"), pathRow);

    m_dataFolderChooser = new DataFolderChooser(this);
    m_dataFolderChooser->setObjectName(QStringLiteral("dataFolderChooser"));
    // Without device data the chooser keeps the selection it starts with.
    if (auto* data = qobject_cast<ISedonaData*>(m_deviceData.data()))
        m_dataFolderChooser->selectDataFolder(data->sedonaDataDir().absolutePath());
    connect(m_dataFolderChooser, &DataFolderChooser::dataFoldersChanged, this, &Sab2SaxConvertDialog::dataFoldersChanged);
    form->addRow(tr("Sedona Data Folder:"), m_dataFolderChooser);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A button with the action role does not close the dialog, so several files can be converted
    // in a row.
    QPushButton* convert = buttons->addButton(tr("Convert..."), QDialogButtonBox::ActionRole);
    connect(convert, &QPushButton::clicked, this, &Sab2SaxConvertDialog::doConvert);
    layout->addWidget(buttons);
    resize(560, sizeHint().height());
}

Sab2SaxConvertDialog::~Sab2SaxConvertDialog()
{
    // The flow was given this dialog, so it is deleted while the dialog's own members still exist.
    // Deleting null does nothing.
    delete m_flow;
}

SedonaProxy* Sab2SaxConvertDialog::sedonaProxy()
{
    // The QPointer is null once the device data is destroyed, and qobject_cast passes that null
    // on.
    auto* data = qobject_cast<ISedonaData*>(m_deviceData.data());
    return data ? qobject_cast<SedonaProxy*>(data->sedonaProxy()) : nullptr;
}

SoxCommander* Sab2SaxConvertDialog::commander()
{
    auto* data = qobject_cast<ISedonaData*>(m_deviceData.data());
    return data ? qobject_cast<SoxCommander*>(data->commander()) : nullptr;
}

QDir Sab2SaxConvertDialog::binDir()
{
    // Only read: a data folder without "bin" is told to have no compiler,
    // and none is made in it.
    const QDir folder(m_dataFolderChooser->selectedDataFolder());
    return QDir(folder.absoluteFilePath(QStringLiteral("bin")));
}

void Sab2SaxConvertDialog::onChooseFile()
{
    const QString path = KitManagementUi::getOpenFileName(this, tr("Select Sab/Sax File"), QString(),
                                                          tr("Sab/Sax File(*.sab *.sax)"));
    // An empty path means the user cancelled; the path chosen earlier stays.
    if (path.isEmpty())
        return;
    if (auto* editor = findChild<QLineEdit*>(QStringLiteral("filePathEditor")))
        editor->setText(path);
}

void Sab2SaxConvertDialog::doConvert()
{
    auto* editor = findChild<QLineEdit*>(QStringLiteral("filePathEditor"));
    if (!editor)
        return;
    // Forget the former result first, so that a conversion that fails does not leave an older
    // file's path behind.
    m_convertedFilePath.clear();
    delete m_flow;
    m_flow = new SabSaxConvertFlow(editor->text(), this);
    connect(m_flow, &SabSaxConvertFlow::fileConverted, this, &Sab2SaxConvertDialog::onFileConverted);
    m_flow->run();
}

void Sab2SaxConvertDialog::onFileConverted(const QString& convertedFilePath)
{
    // Stored before the box opens, since its button leads to onOpenFileFolder(), which reads this
    // path while exec() is still running.
    m_convertedFilePath = convertedFilePath;
    QMessageBox box(QMessageBox::Information, tr("Information"), tr("File is converted successfully!"),
                    QMessageBox::Ok, this);
    QPushButton* open =
        box.addButton(tr("Open %1's folder").arg(QFileInfo(convertedFilePath).fileName()), QMessageBox::ActionRole);
    connect(open, &QPushButton::clicked, this, &Sab2SaxConvertDialog::onOpenFileFolder);
    box.exec();
}

void Sab2SaxConvertDialog::onOpenFileFolder()
{
    if (!m_convertedFilePath.isEmpty())
        openLocalPath(QFileInfo(m_convertedFilePath).absolutePath());
}
