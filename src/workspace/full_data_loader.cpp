#include "full_data_loader.h"

#include "app_paths.h"
#include "component.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "isox_commander.h"
#include "logger.h"
#include "sax.h"
#include "sedona_compiler.h"
#include "slot.h"
#include "value.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {
// The sibling of a file with another suffix: the name up to its first dot.
QString withSuffix(const QString& path, const QString& suffix)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.baseName() + suffix);
}
} // namespace

FullDataLoader::FullDataLoader(ISedonaData* data, QObject* parent)
    : IFullDataLoader(parent)
    , m_data(data)
{
}

FullDataLoader::~FullDataLoader()
{
    stopProcess();
}

void FullDataLoader::stopProcess()
{
    if (!m_process)
        return;
    disconnect(m_process, nullptr, this, nullptr);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    delete m_process;
    m_process = nullptr;
}

QString FullDataLoader::saxPath() const
{
    return m_sabPath.isEmpty() ? QString() : withSuffix(m_sabPath, QStringLiteral(".sax"));
}

QString FullDataLoader::uniqueSabPath(const QDir& folder)
{
    // Loads of several devices, or one after another, share the folder: the
    // time stamp with a counter keeps their files apart, and a name whose
    // files are already there is never reused.
    static quint32 counter = 0;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    for (;;) {
        const QString base = QStringLiteral("app_%1_%2").arg(stamp).arg(++counter);
        const QString sab = folder.filePath(base + QStringLiteral(".sab"));
        if (!QFile::exists(sab) && !QFile::exists(folder.filePath(base + QStringLiteral(".sax"))))
            return sab;
    }
}

bool FullDataLoader::start()
{
    m_sabPath.clear();
    m_running = false;
    if (m_transfer)
        disconnect(m_transfer, nullptr, this, nullptr);
    m_transfer = nullptr;
    stopProcess();
    if (!m_data) {
        LOG_WARN() << "invalid pointer to SedonaData, give up data loading";
        return false;
    }
    ISoxCommander* commander = m_data->commander();
    if (!commander) {
        LOG_WARN() << "invalid pointer to SoxCommander, give up data loading";
        return false;
    }
    const QDir dataDir = m_data->sedonaDataDir();
    if (!dataDir.exists(QStringLiteral("bin"))) {
        LOG_WARN() << QStringLiteral("'bin' folder is missing, seems this sedona folder is broken: ") + dataDir.absolutePath();
        return false;
    }
    m_compilerPath = sedonaCompilerPath(QDir(dataDir.absoluteFilePath(QStringLiteral("bin"))));
    m_sabPath = uniqueSabPath(tempDir());
    IFileTransfer* transfer = commander->createFileTransfer(m_sabPath, QStringLiteral("app.sab"));
    if (!transfer) {
        LOG_WARN() << "can not create FileTransfer instance";
        m_sabPath.clear();
        return false;
    }
    m_transfer = transfer;
    m_running = true;
    connect(transfer, &IFileTransfer::transferDone, this, &FullDataLoader::onSabDownloadDone);
    transfer->get();
    return true;
}

void FullDataLoader::onSabDownloadDone(QByteArray buffer, bool transferCompleted)
{
    Q_UNUSED(buffer);
    // Transfers are pooled by the commander: this one may serve another
    // file next, which is none of this loader's business.
    if (m_transfer)
        disconnect(m_transfer, nullptr, this, nullptr);
    m_transfer = nullptr;
    if (!m_running)
        return;
    if (!transferCompleted) {
        LOG_WARN() << "transfer is not complete yet";
        finish(false);
        return;
    }
    // Only a file the compiler writes now may count as its result.
    const QString sax = saxPath();
    if (QFile::exists(sax) && !QFile::remove(sax)) {
        LOG_ERROR() << QStringLiteral("[FullDataLoader] can not remove the old file ") + sax;
        finish(false);
        return;
    }
    if (!m_process) {
        m_process = new QProcess(this);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        connect(m_process, &QProcess::finished, this, &FullDataLoader::onConversionDone);
        connect(m_process, &QProcess::errorOccurred, this, &FullDataLoader::onConversionFailed);
    }
    LOG_DEBUG() << QStringLiteral("[FullDataLoader] start to convert ") + m_sabPath;
    m_process->start(m_compilerPath, {m_sabPath}, QIODevice::ReadWrite);
}

void FullDataLoader::onConversionDone(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (!m_process)
        return;
    disconnect(m_process, nullptr, this, nullptr);
    if (!m_running)
        return;
    if (exitStatus == QProcess::CrashExit) {
        LOG_ERROR() << QStringLiteral("[FullDataLoader] SAB to SAX conversion crashed with exitCode: %1").arg(exitCode);
        finish(false);
        return;
    }
    const QString output = QString::fromLocal8Bit(m_process->readAll());
    const QString sax = saxPath();
    if (!QFile::exists(sax) || output.contains(QLatin1String("*** FAILED"))) {
        LOG_ERROR() << QStringLiteral("[FullDataLoader] failed to convert ") + QFileInfo(m_sabPath).baseName()
                + QStringLiteral(" to ") + QFileInfo(sax).baseName() + QStringLiteral(" error: ") + output;
        finish(false);
        return;
    }
    LOG_DEBUG() << QStringLiteral("[FullDataLoader] convert sab to sax file successfully. ") + output;
    finish(populateCompFromSax(sax));
}

void FullDataLoader::onConversionFailed(QProcess::ProcessError process_error)
{
    if (!m_process)
        return;
    disconnect(m_process, nullptr, this, nullptr);
    if (!m_running)
        return;
    const QString output = QString::fromLocal8Bit(m_process->readAll());
    LOG_ERROR() << QStringLiteral("[FullDataLoader] failed to execute command, error code: %1 error output: %2")
                       .arg(int(process_error))
                       .arg(output);
    // A compiler that broke off mid-way has nothing more to give.
    if (m_process->state() != QProcess::NotRunning)
        m_process->kill();
    finish(false);
}

void FullDataLoader::finish(bool success)
{
    m_running = false;
    if (success)
        emit dataLoadSuccess();
    else
        emit dataLoadFailure();
}

bool FullDataLoader::populateCompFromSax(const QString& path)
{
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    std::unique_ptr<Sax> sax(Sax::fromFile(path));
    if (!sax) {
        LOG_WARN() << QStringLiteral("failed to create Sax instance from file: ") + path;
        return false;
    }
    if (!m_data) {
        LOG_WARN() << "invalid pointer to ISedonaData";
        return false;
    }
    std::unique_ptr<ComponentElement> app(sax->appElement());
    if (!app || app->isNull()) {
        LOG_WARN() << QStringLiteral("invalid 'app' element in sax file: ") + path;
        return false;
    }
    LOG_DEBUG() << "[FullDataLoader] succeed to generate sax object";
    populateComp(app.get());
    if (m_data)
        app->parseLinks(m_data);
    const double seconds = double(QDateTime::currentMSecsSinceEpoch() - started) / 1000.0;
    LOG_INFO() << QStringLiteral("[PERF] load %1 components, %2 links in %3 seconds")
                      .arg(sax->componentCount())
                      .arg(sax->linkCount())
                      .arg(seconds);
    return true;
}

void FullDataLoader::populateComp(ComponentElement* element)
{
    // Depth first, an element before its children and its children before
    // its next sibling. Siblings are walked in a loop, so only the depth of
    // the tree recurses and a folder of thousands stays flat on the stack.
    if (!element || element->isNull())
        return;
    if (!element->isApp()) {
        populateCompTree(element);
        populateCompProps(element);
    }
    std::unique_ptr<ComponentElement> child(element->firstChild());
    while (child && !child->isNull()) {
        populateComp(child.get());
        child.reset(child->nextSibling());
    }
}

void FullDataLoader::populateCompTree(ComponentElement* element)
{
    if (!m_data || !element || element->isNull())
        return;
    const int id = element->id();
    if (id < 0 || id > 0xFFFF)
        return;
    auto* info = new ComponentTreeInfo;
    info->kitId = quint8(element->kitId(m_data));
    info->typeId = quint8(element->typeId(m_data));
    info->name = element->name();
    info->parentId = quint16(element->parentId());
    info->permissions = 127; // application files carry none
    info->kidIds = element->kidIds();
    if (IComponent* component = m_data->component(quint16(id))) {
        component->updateTreeInfo(info);
        return;
    }
    // The component registers itself with the device data.
    new Component(quint16(id), info, m_data, 0, 0, nullptr);
}

void FullDataLoader::populateCompProps(ComponentElement* element)
{
    if (!element || element->isNull() || !m_data)
        return;
    const int id = element->id();
    IComponent* component = id >= 0 && id <= 0xFFFF ? m_data->component(quint16(id)) : nullptr;
    if (!component) {
        LOG_WARN() << QStringLiteral("can not find component by id: %1").arg(id);
        return;
    }
    // In the order of the file, so that a value that does not decode stops
    // the same properties every time.
    for (QDomElement prop = element->element().firstChildElement(QStringLiteral("prop")); !prop.isNull();
         prop = prop.nextSiblingElement(QStringLiteral("prop"))) {
        if (!prop.hasAttribute(QStringLiteral("name")) || !prop.hasAttribute(QStringLiteral("val")))
            continue;
        const QString name = prop.attribute(QStringLiteral("name"));
        Value* value = component->lookupValue(name);
        if (!value) {
            LOG_ERROR() << QStringLiteral("slot '") + name + QStringLiteral("' value is NULL!");
            continue;
        }
        if (!value->decodeString(prop.attribute(QStringLiteral("val")))) {
            if (Slot* slot = value->slot())
                LOG_ERROR() << QStringLiteral("decode component(%1) slot(%2) value failed").arg(id).arg(slot->toString());
            else
                LOG_ERROR() << QStringLiteral("decode component(%1) slot value failed.").arg(id);
            return;
        }
    }
    component->onPropertiesLoaded(false);
}
