#pragma once

#include <QList>
#include <QString>
#include <QVector>

#include <optional>

// A dotted kit version such as 1.2.29; every part is a signed 32-bit number.
class KitVersion
{
public:
    explicit KitVersion(const QString& text = QString());
    virtual ~KitVersion();

    KitVersion(const KitVersion&) = default;
    KitVersion& operator=(const KitVersion&) = default;

    // -1, 0 or 1; a longer version is greater when all common parts are equal.
    int compare(const KitVersion& other) const;
    // No parts, or the single part 0.
    bool isNull() const;
    // This version begins with every part of the prefix.
    bool startsWith(const KitVersion& prefix) const;
    QString toString() const;
    // The fifth part, -1 when there are fewer than five.
    int fifthNumber() const;

    const QVector<int>& parts() const { return m_parts; }

    bool operator<(const KitVersion& other) const { return compare(other) < 0; }

private:
    QVector<int> m_parts;
};

// One constraint of a dependency: a checksum, a range, "+" (at least),
// "=" (exact) or a version prefix.
class Constraint
{
public:
    virtual ~Constraint();

    Constraint(const Constraint&) = delete;
    Constraint& operator=(const Constraint&) = delete;

    // Every text yields a constraint; the caller owns it.
    static Constraint* parse(const QString& text);

    // Version test; false for a checksum constraint.
    bool matches(const KitVersion* v) const;
    // Checksum test with the kit checksum's 32-bit pattern taken as a signed value.
    bool matchesChecksum(int c) const;
    bool matchesChecksum(quint32 c) const;

    bool orLater() const { return m_orLater; }
    bool exact() const { return m_exact; }
    const KitVersion* version() const { return m_version; }
    const KitVersion* upper() const { return m_upper; }
    bool isChecksum() const { return m_checksum.has_value(); }
    // The checksum of a checksum constraint as its signed 32-bit pattern, -1 otherwise.
    int checksum() const { return m_checksum ? static_cast<int>(*m_checksum) : -1; }
    std::optional<quint32> checksumValue() const { return m_checksum; }

private:
    Constraint() = default;

    bool m_orLater = false;
    bool m_exact = false;
    KitVersion* m_version = nullptr;
    KitVersion* m_upper = nullptr;
    // Empty for every version constraint. Checksums are unsigned 32-bit
    // values; 0x80000000 and above are kept as such.
    std::optional<quint32> m_checksum;
};

// A kit name with the constraints a manifest puts on that kit.
class Dependency
{
public:
    virtual ~Dependency();

    Dependency(const Dependency&) = delete;
    Dependency& operator=(const Dependency&) = delete;

    // The caller owns the result.
    static Dependency* parse(const QString& text);

    // v may be null (no version known); checksum -1 means no checksum known.
    bool matches(const KitVersion* v, int checksum) const;
    // The same with the checksum as an unsigned value; empty when none is known.
    // This form can also name the checksum ffffffff.
    bool matches(const KitVersion* v, std::optional<quint32> checksum) const;
    // Version-only test: at least one constraint, no checksum constraint, one matches.
    bool matchesVersion(const KitVersion* v) const;

    QString name;
    QList<Constraint*> constraints;

private:
    Dependency() = default;
};
