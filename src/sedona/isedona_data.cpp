/*
 * Supplies neutral fallbacks for the data interface: setters drop their argument, getters give a
 * fixed or empty result and operations report false. Nothing is stored between calls, so an
 * implementation that overrides a setter has to override the matching getter too, or the value set
 * is lost.
 */
#include "isedona_data.h"

#include "manifest/kit_part.h"

ISedonaData::~ISedonaData() = default;

QObject* ISedonaData::sedonaProxy() const { return nullptr; }
ISoxCommander* ISedonaData::commander() const { return nullptr; }
bool ISedonaData::isManifestDBReady() const { return false; }
bool ISedonaData::loadManifestDB() { return false; }
void ISedonaData::setPlatformId(const QString&) {}
quint8 ISedonaData::scodeFlags() const { return 0; }
void ISedonaData::setScodeFlags(quint8) {}
QList<KitPart> ISedonaData::kits() const { return {}; }
void ISedonaData::setKits(const QList<KitPart>&) {}
QHash<QString, QString> ISedonaData::dataPairs() const { return {}; }
void ISedonaData::setDataPairs(const QHash<QString, QString>&) {}
// Unlike the empty results around it, this fallback and the one for getBixSize are usable numbers,
// so a caller cannot tell from them that no implementation answered.
int ISedonaData::maxCompNameLen() const { return 7; }
int ISedonaData::getBixSize() const { return 2; }
bool ISedonaData::hasDeviceConfig() const { return false; }
void ISedonaData::setDeviceConfig(const QHash<QString, QString>&) {}
bool ISedonaData::buildSchema() { return false; }
bool ISedonaData::addComponent(IComponent*) { return false; }
bool ISedonaData::removeComponents(const QList<quint16>&) { return false; }
IComponent* ISedonaData::appComponent() const { return nullptr; }
IComponent* ISedonaData::component(quint16) const { return nullptr; }
IComponent* ISedonaData::componentByPath(const QString&, bool* notLoaded) const
{
    // The flag is optional, and it is written although nothing is found, so that a caller who
    // passed an uninitialised bool does not read garbage beside the null result.
    if (notLoaded)
        *notLoaded = false;
    return nullptr;
}
QList<quint16> ISedonaData::components() const { return {}; }
void ISedonaData::loadComponent(quint16, int, bool) {}
void ISedonaData::setSedonaDataDir(const QDir&) {}
bool ISedonaData::hasValue(const QString&) const { return false; }
QVariant ISedonaData::value(const QString&) const { return {}; }
void ISedonaData::setValue(const QString&, const QVariant&) {}
IComponent* ISedonaData::componentByUuid(const QString&) const { return nullptr; }
SessionData* ISedonaData::sessionData() { return nullptr; }
void ISedonaData::onComponentTreeUpdated(IComponent*) {}
