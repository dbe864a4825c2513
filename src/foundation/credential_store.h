#pragma once

// Where passwords are kept: the platform's credential store, never the INI
// settings file.

#include <QHash>
#include <QString>

#include <memory>

class ICredentialStore
{
public:
    enum Result { Found, NotFound, Unavailable };

    virtual ~ICredentialStore() = default;
    // Reads the password of a key; `password` is cleared unless Found.
    virtual Result readPassword(const QString& key, QString& password) = 0;
    // True when the password is stored.
    virtual bool writePassword(const QString& key, const QString& password) = 0;
    // True when no password is left under the key.
    virtual bool removePassword(const QString& key) = 0;
    // Whether the store can keep passwords at all; where it can not, no
    // password is offered to be remembered.
    virtual bool isAvailable() { return true; }
};

// Why a password can not be remembered here (the tool tip of a disabled
// Remember Password box).
QString credentialStoreUnavailableReason();

// The desktop's secret service through QtKeychain, with its plaintext
// fallback off: where no secret service runs nothing is stored. Each call
// waits for its job (bounded) while the event loop keeps running.
class KeychainCredentialStore : public ICredentialStore
{
public:
    explicit KeychainCredentialStore(const QString& service, int timeoutMs = 10000);

    Result readPassword(const QString& key, QString& password) override;
    bool writePassword(const QString& key, const QString& password) override;
    bool removePassword(const QString& key) override;
    // Asks the secret service once (a read of a key nobody writes); a store
    // that failed a read or a write since is not available.
    bool isAvailable() override;

private:
    const QString m_service;
    const int m_timeoutMs;
    enum class Availability { Unknown, Yes, No } m_availability = Availability::Unknown;
};

// Keeps passwords in memory only (tests).
class MemoryCredentialStore : public ICredentialStore
{
public:
    Result readPassword(const QString& key, QString& password) override;
    bool writePassword(const QString& key, const QString& password) override;
    bool removePassword(const QString& key) override;
    bool isAvailable() override { return m_available; }

    // Whether writes succeed; a store that refuses them acts like a desktop
    // without a secret service.
    void setAvailable(bool available) { m_available = available; }
    QHash<QString, QString> entries() const { return m_entries; }

private:
    QHash<QString, QString> m_entries;
    bool m_available = true;
};

// The process-wide store; a KeychainCredentialStore for "Zel Tools" unless
// one was set.
ICredentialStore* credentialStore();
// Replaces the process-wide store (tests); null returns to the default. The
// passwords kept for the session are forgotten.
void setCredentialStore(std::unique_ptr<ICredentialStore> store);

// A password that no store would keep is held in this process's memory for
// the rest of the session, never written anywhere; an empty one forgets it.
void keepPasswordForSession(const QString& key, const QString& password);
// The password kept for the session under the key, or empty.
QString sessionPassword(const QString& key);
