/*
 * Reads, writes and removes passwords through asynchronous QtKeychain jobs, made to look
 * synchronous by a local event loop with a time limit. Each keychain method builds a job, hands it
 * to runJob and turns the outcome into its own answer, while reads and writes also record whether
 * the store works. A memory-backed store offers the same interface. Callers reach the current
 * store through one process-wide slot, and a separate table holds passwords for the session only.
 */
#include "credential_store.h"

#include "logger.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <atomic>

#include <qt6keychain/keychain.h>

namespace {

// Shared by the waiting caller and the finished handler, so a job that ends after the time-out
// still writes to live memory. While done is false, error and text are only defaults.
struct JobOutcome
{
    bool done = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// Runs one job to its end or the time-out; the job deletes itself when it
// finishes, also after a time-out.
std::shared_ptr<JobOutcome> runJob(QKeychain::Job* job, int timeoutMs)
{
    auto outcome = std::make_shared<JobOutcome>();
    QEventLoop loop;
    // Becomes null when this function returns, so a late finish does not call quit on a destroyed
    // loop.
    QPointer<QEventLoop> guard(&loop);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome, guard](QKeychain::Job* j) {
        outcome->done = true;
        outcome->error = j->error();
        // Only a read job carries text; for the other jobs the cast gives null and the text stays
        // empty.
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
            outcome->text = read->textData();
        if (guard)
            guard->quit();
    });
    // With the loop as context, the timer is dropped if the job ends first and the loop is gone.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A job may finish inside start(); its quit would then come before exec and be lost, and the
    // loop would wait out the whole time limit. User input is held back during the wait, but
    // timers and posted events still run, so other code can run before this returns.
    if (!outcome->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!outcome->done)
        LOG_WARN() << "credential store did not answer in time";
    return outcome;
}

// A desktop without a secret service is an ordinary set-up: said once per
// run, as information.
void noteUnavailable(int error)
{
    static std::atomic_bool told{false};
    // exchange returns the earlier value, so only the first caller logs, even with several
    // threads.
    if (!told.exchange(true))
        LOG_INFO() << "credential store not available, error" << error
                   << "- passwords are not remembered and are asked for each time";
}

std::unique_ptr<ICredentialStore>& storeSlot()
{
    static std::unique_ptr<ICredentialStore> store;
    return store;
}

QHash<QString, QString>& sessionSlot()
{
    static QHash<QString, QString> passwords;
    return passwords;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(const QString& service, int timeoutMs)
    : m_service(service)
    , m_timeoutMs(timeoutMs)
{
}

ICredentialStore::Result KeychainCredentialStore::readPassword(const QString& key, QString& password)
{
    // Cleared first, so each return other than Found leaves the caller with an empty password.
    password.clear();
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    const auto outcome = runJob(job, m_timeoutMs);
    if (!outcome->done)
        return Unavailable;
    switch (outcome->error) {
    case QKeychain::NoError:
        password = outcome->text;
        return Found;
    // A missing entry is the answer of a working store, so the availability is left as it was.
    case QKeychain::EntryNotFound:
        return NotFound;
    default:
        noteUnavailable(int(outcome->error));
        m_availability = Availability::No;
        return Unavailable;
    }
}

// The outcome sets the availability both ways: an error or a time-out marks the store unavailable,
// and a later success marks it available again.
bool KeychainCredentialStore::writePassword(const QString& key, const QString& password)
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(password);
    const auto outcome = runJob(job, m_timeoutMs);
    if (!outcome->done || outcome->error != QKeychain::NoError) {
        LOG_WARN() << "password not stored: no credential store available";
        m_availability = Availability::No;
        return false;
    }
    m_availability = Availability::Yes;
    return true;
}

bool KeychainCredentialStore::isAvailable()
{
    if (m_availability == Availability::Unknown) {
        QString unused;
        const Result result = readPassword(QStringLiteral("availability probe"), unused);
        // A read that met an error has already set No. Other reads leave Unknown, so the result
        // decides: NotFound gives Yes, a time-out gives No.
        if (m_availability == Availability::Unknown)
            m_availability = result == Unavailable ? Availability::No : Availability::Yes;
    }
    return m_availability == Availability::Yes;
}

QString credentialStoreUnavailableReason()
{
    return QCoreApplication::translate("CredentialStore",
                                       "No credential store (desktop secret service) is available: passwords are "
                                       "not remembered and are asked for each time.");
}

// An entry that was not there counts as removed. After a time-out the answer is false, though the
// job may still complete later.
bool KeychainCredentialStore::removePassword(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const auto outcome = runJob(job, m_timeoutMs);
    return outcome->done
        && (outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound);
}

ICredentialStore::Result MemoryCredentialStore::readPassword(const QString& key, QString& password)
{
    password.clear();
    const auto it = m_entries.constFind(key);
    // Unavailability only changes the answer for a missing key; entries stored earlier are still
    // found.
    if (it == m_entries.constEnd())
        return m_available ? NotFound : Unavailable;
    password = it.value();
    return Found;
}

bool MemoryCredentialStore::writePassword(const QString& key, const QString& password)
{
    if (!m_available)
        return false;
    m_entries.insert(key, password);
    return true;
}

bool MemoryCredentialStore::removePassword(const QString& key)
{
    m_entries.remove(key);
    return true;
}

ICredentialStore* credentialStore()
{
    std::unique_ptr<ICredentialStore>& store = storeSlot();
    // Built on first request, and again after the slot was set to null. The slot keeps ownership
    // of the returned pointer.
    if (!store)
        store = std::make_unique<KeychainCredentialStore>(QStringLiteral("Zel Tools"));
    return store.get();
}

void setCredentialStore(std::unique_ptr<ICredentialStore> store)
{
    // The assignment deletes the previous store, so a pointer obtained from credentialStore() must
    // not be kept across this call.
    storeSlot() = std::move(store);
    sessionSlot().clear();
}

void keepPasswordForSession(const QString& key, const QString& password)
{
    if (password.isEmpty())
        sessionSlot().remove(key);
    else
        sessionSlot().insert(key, password);
}

QString sessionPassword(const QString& key)
{
    // An unknown key gives an empty string, which is unambiguous because empty passwords are not
    // kept.
    return sessionSlot().value(key);
}
