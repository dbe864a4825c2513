#include "full_data_loader.h"

#include "app_paths.h"
#include "component.h"
#include "component_type.h"
#include "device_fresh_read.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "isox_commander.h"
#include "kit.h"
#include "link.h"
#include "logger.h"
#include "sax.h"
#include "sax_value_text.h"
#include "schema.h"
#include "sedona_compiler.h"
#include "slot.h"
#include "value.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMap>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The longest a step of an import keeps the event loop waiting, in ns: short,
// so that on a busy machine a step with whatever runs between two steps
// stays well below what the user notices.
constexpr qint64 StepNs = 4000000;

// The sibling of a file with another suffix: the name up to its first dot.
QString withSuffix(const QString& path, const QString& suffix)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.baseName() + suffix);
}

// A decimal attribute, -1 when it is missing or not a number.
int decimalAttribute(const QXmlStreamAttributes& attributes, const QString& name)
{
    if (!attributes.hasAttribute(name))
        return -1;
    bool ok = false;
    const int value = attributes.value(name).toString().toInt(&ok, 10);
    return ok ? value : -1;
}

} // namespace

SaxImport readSaxImport(const QString& path)
{
    SaxImport result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_ERROR() << "Sax: can not read file " << path << ": " << file.errorString();
        return result;
    }
    const QString comp = QStringLiteral("comp");
    const QString prop = QStringLiteral("prop");
    const QString link = QStringLiteral("link");
    const QString nameKey = QStringLiteral("name");
    const QString valKey = QStringLiteral("val");
    const QString idKey = QStringLiteral("id");

    // The open elements below "app": the record of a component that is
    // imported (its parent is "app" or such a component), else -1.
    struct Open
    {
        long record;
        int id;
    };
    std::vector<Open> open;
    // Where the reader is: depth 1 is a child of the root element.
    enum class Section { None, App, Links, Other };
    Section section = Section::None;
    int depth = 0;
    bool haveApp = false;
    // The links of the first link list after the (last) "app" element.
    bool linksTaken = false;
    bool collecting = false;

    QXmlStreamReader xml(&file);
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (section == Section::App && depth >= 2)
                open.pop_back();
            if (depth == 1)
                section = Section::None;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QStringView tag = xml.qualifiedName();
        if (depth == 1) {
            if (tag != QLatin1String("sedonaApp")) {
                LOG_ERROR() << "not a valid sax file (" << path << ")";
                return result;
            }
            continue;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        if (depth == 2) {
            if (tag == QLatin1String("app")) {
                // As in the document's model, the last "app" counts, with
                // the first link list after it.
                section = Section::App;
                haveApp = true;
                result.components.clear();
                result.componentCount = 0;
                result.links.clear();
                result.hasLinks = false;
                linksTaken = false;
                open.clear();
                open.push_back(Open{-2, decimalAttribute(attributes, idKey)});
            } else if (tag == QLatin1String("links")) {
                section = Section::Links;
                result.linkCount = 0;
                collecting = haveApp && !linksTaken;
                if (collecting) {
                    linksTaken = true;
                    result.hasLinks = true;
                }
            } else {
                section = Section::Other;
                if (tag != QLatin1String("schema"))
                    LOG_WARN() << "unknown tag name " << tag.toString() << ", ignore it";
            }
            continue;
        }
        if (section == Section::Links) {
            if (tag == link) {
                ++result.linkCount;
                if (collecting && depth == 3)
                    result.links.append(qMakePair(attributes.value(QStringLiteral("from")).toString(),
                                                  attributes.value(QStringLiteral("to")).toString()));
            }
            continue;
        }
        if (section != Section::App)
            continue;
        const Open parent = open.back();
        // -2 marks "app" itself.
        const bool parentImported = parent.record != -1;
        long record = -1;
        if (tag == comp) {
            ++result.componentCount;
            if (parentImported) {
                SaxComponentRecord component;
                component.id = decimalAttribute(attributes, idKey);
                component.parentId = parent.id;
                component.name = attributes.value(nameKey).toString();
                component.type = attributes.value(QStringLiteral("type")).toString();
                if (parent.record >= 0) {
                    bool ok = false;
                    const uint id = attributes.value(idKey).toString().toUInt(&ok, 10);
                    if (!ok || id > 0xFFFF)
                        LOG_WARN() << "invalid component id at line: " << xml.lineNumber();
                    else
                        result.components[size_t(parent.record)].kidIds.append(quint16(id));
                }
                record = long(result.components.size());
                result.components.push_back(std::move(component));
            }
        } else if (tag == prop && parent.record >= 0 && attributes.hasAttribute(nameKey)
                   && attributes.hasAttribute(valKey)) {
            result.components[size_t(parent.record)].props.append(
                qMakePair(attributes.value(nameKey).toString(), attributes.value(valKey).toString()));
        }
        open.push_back(Open{record, record >= 0 ? result.components[size_t(record)].id : -1});
    }
    if (xml.hasError()) {
        LOG_ERROR() << "Sax: sax file parse error at line " << xml.lineNumber() << ", " << "column "
                    << xml.columnNumber() << ": " << xml.errorString();
        return SaxImport();
    }
    if (!haveApp) {
        LOG_WARN() << QStringLiteral("invalid 'app' element in sax file: ") + path;
        return SaxImport();
    }
    result.ok = true;
    return result;
}

FullDataLoader::FullDataLoader(ISedonaData* data, QObject* parent)
    : IFullDataLoader(parent)
    , m_data(data)
{
}

FullDataLoader::~FullDataLoader()
{
    stopTreeRead();
    stopProcess();
    stopImport();
}

bool FullDataLoader::startTreeRead()
{
    stopTreeRead();
    m_deviceTree = false;
    QObject* proxy = m_data ? m_data->sedonaProxy() : nullptr;
    if (!proxy)
        return false;
    m_treeRead = new DeviceFreshRead(proxy, this);
    m_treeRead->addTree(0);
    connect(m_treeRead, &DeviceFreshRead::finished, this, &FullDataLoader::onTreeRead);
    connect(m_treeRead, &DeviceFreshRead::failed, this, &FullDataLoader::onTreeReadFailed);
    m_treeReadStarted = QDateTime::currentMSecsSinceEpoch();
    m_treeRead->start();
    return true;
}

void FullDataLoader::stopTreeRead()
{
    if (!m_treeRead)
        return;
    disconnect(m_treeRead, nullptr, this, nullptr);
    m_treeRead->deleteLater();
    m_treeRead = nullptr;
}

void FullDataLoader::onTreeRead()
{
    const int read = m_treeRead ? m_treeRead->treesRead() : 0;
    stopTreeRead();
    m_deviceTree = true;
    const double seconds = double(QDateTime::currentMSecsSinceEpoch() - m_treeReadStarted) / 1000.0;
    LOG_INFO() << QStringLiteral("[PERF] read the tree of %1 components from the device in %2 seconds")
                      .arg(QString::number(read), QString::number(seconds));
    if (m_importReady)
        startImportSteps();
}

void FullDataLoader::onTreeReadFailed(const QString& why)
{
    stopTreeRead();
    LOG_WARN() << QStringLiteral("[FullDataLoader] the tree of the application was not read from the device: ") + why;
    if (!m_running)
        return;
    // The file alone would show the application as last saved.
    if (m_transfer)
        disconnect(m_transfer, nullptr, this, nullptr);
    m_transfer = nullptr;
    stopProcess();
    stopImport();
    finish(false);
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

void FullDataLoader::stopImport()
{
    // A file still being read is left to its worker, whose result nobody
    // takes any more.
    if (m_reading) {
        disconnect(m_reading, nullptr, this, nullptr);
        m_reading->deleteLater();
        m_reading = nullptr;
    }
    ++m_generation;
    m_importing = false;
    m_importReady = false;
    m_kept.clear();
    m_filePaths.clear();
    m_import = SaxImport();
    m_nextComponent = 0;
    m_leftOut.clear();
    m_nextLink = 0;
    m_linksResolved = false;
    for (const QList<Link*>& links : std::as_const(m_resolvedLinks))
        qDeleteAll(links);
    m_resolvedLinks.clear();
    for (size_t i = m_nextLinkEntry; i < m_linksByComponent.size(); ++i)
        qDeleteAll(m_linksByComponent[i].second);
    m_linksByComponent.clear();
    m_nextLinkEntry = 0;
    m_typeIds.clear();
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
        const QString base = QStringLiteral("app_%1_%2").arg(stamp, QString::number(++counter));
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
    stopTreeRead();
    m_deviceTree = false;
    stopProcess();
    stopImport();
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
    const QString missingCompiler = missingSedonaCompilerText(dataDir);
    if (!missingCompiler.isEmpty()) {
        LOG_INFO() << "the application is read over SOX, not loaded in full:" << missingCompiler;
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
    // The device's tree comes while the file is fetched and converted.
    startTreeRead();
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
    // The file is read on a worker thread; its result comes back here.
    stopImport();
    m_importing = true;
    m_importStarted = QDateTime::currentMSecsSinceEpoch();
    m_reading = new QFutureWatcher<SaxImport>(this);
    connect(m_reading, &QFutureWatcherBase::finished, this, &FullDataLoader::onImportRead);
    m_reading->setFuture(QtConcurrent::run(readSaxImport, sax));
}

void FullDataLoader::onImportRead()
{
    if (!m_reading)
        return;
    m_import = m_reading->future().takeResult();
    m_reading->deleteLater();
    m_reading = nullptr;
    if (!m_import.ok) {
        LOG_WARN() << QStringLiteral("failed to read the application file: ") + saxPath();
        stopImport();
        finish(false);
        return;
    }
    if (!m_data) {
        LOG_WARN() << "invalid pointer to ISedonaData";
        stopImport();
        finish(false);
        return;
    }
    LOG_DEBUG() << "[FullDataLoader] succeed to read the application file";
    m_importReady = true;
    // The file waits for the device's tree.
    if (!m_treeRead)
        startImportSteps();
}

void FullDataLoader::startImportSteps()
{
    m_importReady = false;
    if (importStep(false))
        return;
    scheduleStep();
}

void FullDataLoader::scheduleStep()
{
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_generation || !m_importing)
            return;
        if (!importStep(false))
            scheduleStep();
    });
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
                       .arg(QString::number(int(process_error)), output);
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
    stopImport();
    m_deviceTree = false;
    m_importStarted = QDateTime::currentMSecsSinceEpoch();
    m_import = readSaxImport(path);
    if (!m_import.ok) {
        LOG_WARN() << QStringLiteral("failed to read the application file: ") + path;
        stopImport();
        return false;
    }
    if (!m_data) {
        LOG_WARN() << "invalid pointer to ISedonaData";
        stopImport();
        return false;
    }
    m_importing = true;
    importStep(true);
    return true;
}

bool FullDataLoader::importStep(bool whole)
{
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    auto stepOver = [&] {
        ++done;
        return !whole && ((m_stepLimit > 0 && done >= m_stepLimit) || clock.nsecsElapsed() >= StepNs);
    };
    // The device went with its data: what was filled in stays, whole.
    auto dataGone = [this] {
        if (m_data)
            return false;
        LOG_WARN() << "invalid pointer to ISedonaData";
        stopImport();
        finish(false);
        return true;
    };

    // The components, a component's tree before its values.
    while (m_nextComponent < m_import.components.size()) {
        if (dataGone())
            return true;
        populateComponent(m_import.components[m_nextComponent++]);
        if (stepOver())
            return false;
    }

    // The links, resolved once every component is there, by component id so
    // that components get their links in a fixed order.
    if (!m_linksResolved) {
        if (m_deviceTree && m_filePaths.isEmpty()) {
            // The file's links name components by the file's paths, which
            // are no longer the device's after a rename or a move.
            // The "app" element is the device's application component.
            if (m_data->appComponent())
                m_kept.insert(0);
            QHash<int, QString> pathOf;
            for (const SaxComponentRecord& record : m_import.components) {
                const QString path = pathOf.value(record.parentId) + QLatin1Char('/') + record.name;
                pathOf.insert(record.id, path);
                m_filePaths.insert(path, record.id);
            }
        }
        while (m_nextLink < m_import.links.size()) {
            if (dataGone())
                return true;
            const QPair<QString, QString>& text = m_import.links.at(m_nextLink++);
            bool ok = false;
            QPair<quint16, quint8> from;
            QPair<quint16, quint8> to;
            if (m_deviceTree) {
                ok = fileSlot(text.first, &from) && fileSlot(text.second, &to);
            } else {
                from = ComponentElement::parseCompSlot(m_data, text.first, &ok);
                if (ok)
                    to = ComponentElement::parseCompSlot(m_data, text.second, &ok);
            }
            if (ok) {
                m_resolvedLinks[from.first].append(new Link(from, to));
                m_resolvedLinks[to.first].append(new Link(from, to));
            }
            if (stepOver())
                return false;
        }
        if (dataGone())
            return true;
        if (m_import.hasLinks) {
            // The application's link list names every link: a component it
            // names in none has none, and its links are known as well. With
            // the device's tree, that holds for the components the file
            // knows as the device has them; of the others it knows nothing.
            const QList<quint16> known = m_data->components();
            for (quint16 id : known) {
                if (!m_resolvedLinks.contains(id) && (!m_deviceTree || m_kept.contains(id)))
                    m_resolvedLinks.insert(id, {});
            }
        }
        for (auto it = m_resolvedLinks.begin(); it != m_resolvedLinks.end(); ++it)
            m_linksByComponent.emplace_back(it.key(), it.value());
        m_resolvedLinks.clear();
        m_linksResolved = true;
        m_nextLinkEntry = 0;
    }
    while (m_nextLinkEntry < m_linksByComponent.size()) {
        if (dataGone())
            return true;
        auto& entry = m_linksByComponent[m_nextLinkEntry++];
        // Links read from the device in this session are newer than the file's.
        IComponent* component = m_data->component(entry.first);
        if (component && !component->isDataLoaded(Links))
            component->updateLinks(entry.second);
        else
            qDeleteAll(entry.second);
        entry.second.clear();
        if (stepOver())
            return false;
    }

    const double seconds = double(QDateTime::currentMSecsSinceEpoch() - m_importStarted) / 1000.0;
    LOG_INFO() << QStringLiteral("[PERF] load %1 components, %2 links in %3 seconds")
                      .arg(QString::number(m_import.componentCount), QString::number(m_import.linkCount),
                           QString::number(seconds));
    const bool running = m_running;
    stopImport();
    if (running && !whole)
        finish(true);
    return true;
}

bool FullDataLoader::fileSlot(const QString& text, QPair<quint16, quint8>* end) const
{
    const QStringList parts = text.split(QLatin1Char('.'));
    const int id = parts.size() == 2 ? m_filePaths.value(parts.at(0), -1) : -1;
    IComponent* component = id >= 0 && m_kept.contains(id) && m_data ? m_data->component(quint16(id)) : nullptr;
    Slot* slot = component ? component->lookupSlot(parts.at(1)) : nullptr;
    if (!slot) {
        LOG_DEBUG() << "link end of the saved application not on the device:" << text;
        return false;
    }
    *end = qMakePair(quint16(id), quint8(slot->id()));
    return true;
}

void FullDataLoader::populateComponent(const SaxComponentRecord& record)
{
    if (!m_data)
        return;
    const int id = record.id;
    if (id < 0 || id > 0xFFFF) {
        LOG_WARN() << QStringLiteral("can not find component by id: %1").arg(id);
        return;
    }
    IComponent* component = nullptr;
    if (m_deviceTree) {
        // The device's tree stands: a component of the file the device does
        // not have (deleted, or moved and made anew), or has as another
        // component (its id taken by one of another type), is left out.
        component = m_data->component(quint16(id));
        ComponentType* type = component ? component->componentType() : nullptr;
        if (!type || type->qualifiedName() != record.type)
            return;
        m_kept.insert(id);
        if (!component->isDataLoaded(Config))
            populateValues(component, record);
        return;
    }

    // The tree.
    auto known = m_typeIds.constFind(record.type);
    if (known == m_typeIds.constEnd()) {
        int kitId = -1;
        int typeId = -1;
        const QStringList parts = record.type.split(QStringLiteral("::"));
        Schema* schema = m_data->schema();
        if (parts.size() == 2 && schema) {
            if (Kit* kit = schema->kitByName(parts.at(0))) {
                kitId = kit->id();
                if (ComponentType* type = kit->type(parts.at(1)))
                    typeId = type->id();
            }
        }
        known = m_typeIds.insert(record.type, qMakePair(kitId, typeId));
    }
    auto* info = new ComponentTreeInfo;
    info->kitId = quint8(known->first);
    info->typeId = quint8(known->second);
    info->name = record.name;
    info->parentId = quint16(record.parentId);
    info->permissions = 127; // application files carry none
    info->kidIds = record.kidIds;
    // The file is the application as last saved: what this session read
    // from the device is newer and stays. The file only fills in what was
    // not read; a component the device no longer lists under a parent whose
    // children were read (deleted since the save), and what was below it,
    // are left out.
    component = m_data->component(quint16(id));
    if (!component) {
        IComponent* parent = record.parentId >= 0 ? m_data->component(quint16(record.parentId)) : nullptr;
        if (m_leftOut.contains(record.parentId)
            || (parent && parent->isDataLoaded(Tree) && !parent->kidIds().contains(quint16(id)))) {
            m_leftOut.insert(id);
            delete info;
            return;
        }
    }
    const bool treeRead = component && component->isDataLoaded(Tree);
    const bool valuesRead = component && component->isDataLoaded(Config);
    if (treeRead) {
        delete info;
    } else if (component) {
        component->updateTreeInfo(info);
    } else {
        // The component registers itself with the device data.
        new Component(quint16(id), info, m_data, 0, 0, nullptr);
        component = m_data->component(quint16(id));
    }

    if (!component) {
        LOG_WARN() << QStringLiteral("can not find component by id: %1").arg(id);
        return;
    }
    if (!valuesRead)
        populateValues(component, record);
}

// The values, in the order of the file, so that a value that does not decode
// stops the same properties every time.
void FullDataLoader::populateValues(IComponent* component, const SaxComponentRecord& record)
{
    const int id = record.id;
    for (const auto& prop : record.props) {
        Value* value = component->lookupValue(prop.first);
        if (!value) {
            LOG_ERROR() << QStringLiteral("slot '") + prop.first + QStringLiteral("' value is NULL!");
            continue;
        }
        // As the compiler wrote it: texts with its escapes, floats as Java
        // writes them.
        if (!readSaxValueText(value, prop.second)) {
            if (Slot* slot = value->slot())
                LOG_ERROR() << QStringLiteral("decode component(%1) slot(%2) value failed")
                    .arg(QString::number(id), slot->toString());
            else
                LOG_ERROR() << QStringLiteral("decode component(%1) slot value failed.").arg(id);
            return;
        }
    }
    component->onSavedConfigLoaded();
}
