/*
 * Parses versions and the dependency texts of kit manifests and decides whether a given kit
 * satisfies them. A version is a list of numbers; a constraint is either a checksum or a version
 * rule; a dependency is a kit name with a list of constraints. Parsing runs from the dependency
 * down to the versions, each level owning what it creates, and matching follows the same path.
 * Parsing reports no errors: a number that cannot be read becomes 0.
 */
#include "kit_version.h"

#include <QRegularExpression>
#include <QStringList>

// ---------------------------------------------------------------- KitVersion

KitVersion::KitVersion(const QString& text)
{
    // Empty pieces keep their place, so "1..2" reads as 1.0.2. An empty text gives one empty piece
    // and "*" one unreadable piece; both become the single number 0, which isNull treats as no
    // version.
    const QStringList pieces = text.trimmed().split(QLatin1Char('.'), Qt::KeepEmptyParts);
    m_parts.reserve(pieces.size());
    for (const QString& piece : pieces) {
        bool ok = false;
        const int n = piece.toInt(&ok, 10);
        m_parts.append(ok ? n : 0);
    }
}

KitVersion::~KitVersion() = default;

int KitVersion::compare(const KitVersion& other) const
{
    // Numbers are compared, not texts, so 1.10 is greater than 1.9. If all common numbers are
    // equal the longer version is greater: 1.0.0 comes after 1.0.
    const int common = qMin(m_parts.size(), other.m_parts.size());
    for (int i = 0; i < common; ++i) {
        if (m_parts[i] != other.m_parts[i])
            return m_parts[i] > other.m_parts[i] ? 1 : -1;
    }
    if (m_parts.size() == other.m_parts.size())
        return 0;
    return m_parts.size() > other.m_parts.size() ? 1 : -1;
}

bool KitVersion::isNull() const
{
    // Only a lone 0 counts as null; 0.0 is a real version.
    return m_parts.isEmpty() || (m_parts.size() == 1 && m_parts[0] == 0);
}

bool KitVersion::startsWith(const KitVersion& prefix) const
{
    if (m_parts.size() < prefix.m_parts.size())
        return false;
    // Whole numbers must agree: 1.2 is a prefix of 1.2.7 but not of 1.20.
    for (int i = 0; i < prefix.m_parts.size(); ++i) {
        if (m_parts[i] != prefix.m_parts[i])
            return false;
    }
    return true;
}

QString KitVersion::toString() const
{
    QStringList texts;
    texts.reserve(m_parts.size());
    for (int part : m_parts)
        texts.append(QString::number(part));
    return texts.join(QLatin1Char('.'));
}

int KitVersion::fifthNumber() const
{
    return m_parts.size() >= 5 ? m_parts[4] : -1;
}

// ---------------------------------------------------------------- Constraint

Constraint::~Constraint()
{
    delete m_version;
    delete m_upper;
}

Constraint* Constraint::parse(const QString& text)
{
    auto* c = new Constraint;
    // The order of the tests decides how a text is read. A checksum is recognised first, then a
    // range by its "-", and only then the "+" and "=" endings; whatever is left is a version
    // prefix.
    if (text.startsWith(QLatin1String("0x"))) {
        // Kit checksums are unsigned 32-bit values: read them as such, so that
        // checksums with the top bit set can match. A text that does not
        // convert gives 0.
        bool ok = false;
        // Base 0 lets the "0x" prefix select hexadecimal; "0x8000000a" gives 2147483658, which a
        // signed 32-bit number could not hold.
        const quint32 value = text.toUInt(&ok, 0);
        c->m_checksum = ok ? value : 0u;
    } else if (text.contains(QLatin1Char('-'))) {
        const QStringList pieces = text.split(QLatin1Char('-'), Qt::KeepEmptyParts);
        c->m_version = new KitVersion(pieces.value(0).trimmed());
        c->m_upper = new KitVersion(pieces.value(1).trimmed());
    } else if (text.endsWith(QLatin1Char('+'))) {
        c->m_version = new KitVersion(text.left(text.size() - 1));
        c->m_orLater = true;
    } else if (text.endsWith(QLatin1Char('='))) {
        c->m_version = new KitVersion(text.left(text.size() - 1));
        c->m_exact = true;
    } else {
        c->m_version = new KitVersion(text);
    }
    return c;
}

bool Constraint::matches(const KitVersion* v) const
{
    // A checksum constraint has no version and ends here with false.
    if (!m_version || !v)
        return false;
    if (m_orLater)
        return v->compare(*m_version) >= 0;
    if (m_exact)
        return v->compare(*m_version) == 0;
    // A plain version accepts all that begins with it: "1.2" takes 1.2 and 1.2.7, but not 1.3.
    if (!m_upper)
        return v->startsWith(*m_version);
    if (v->compare(*m_version) < 0)
        return false;
    // The upper end includes its own sub-versions. For "1.0-1.2", version 1.2.5 compares greater
    // than 1.2 because it is longer, yet it is accepted as it starts with 1.2; 1.3 is refused.
    if (v->compare(*m_upper) > 0)
        return v->startsWith(*m_upper);
    return true;
}

bool Constraint::matchesChecksum(int c) const
{
    // The cast keeps the bits, so a checksum held as a negative int still matches: -2 becomes
    // 0xfffffffe.
    return matchesChecksum(static_cast<quint32>(c));
}

bool Constraint::matchesChecksum(quint32 c) const
{
    return m_checksum && *m_checksum == c;
}

// ---------------------------------------------------------------- Dependency

Dependency::~Dependency()
{
    qDeleteAll(constraints);
}

Dependency* Dependency::parse(const QString& text)
{
    auto* d = new Dependency;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList pieces = text.split(blanks, Qt::KeepEmptyParts);
    const QString first = pieces.value(0);
    d->name = first.trimmed();
    // The text after the name holds the constraints. "sys 1.0+, 0x1a2b3c4d" gives the name "sys"
    // and two constraints, "1.0+" and the checksum; a name alone gives none.
    const QString rest = text.mid(first.size());
    const QStringList items = rest.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& item : items)
        d->constraints.append(Constraint::parse(item.trimmed()));
    return d;
}

bool Dependency::matches(const KitVersion* v, int checksum) const
{
    std::optional<quint32> cs;
    // -1 means that the checksum is unknown. A real checksum of 0xffffffff has the same bits and
    // must be passed through the optional overload.
    if (checksum != -1)
        cs = static_cast<quint32>(checksum);
    return matches(v, cs);
}

bool Dependency::matches(const KitVersion* v, std::optional<quint32> checksum) const
{
    bool hasVersionConstraint = false;
    bool hasChecksumConstraint = false;
    bool versionOk = false;
    bool checksumOk = false;
    // Constraints of the same kind are alternatives, while the two kinds must both be met. With
    // "1.0, 1.2+, 0x1a2b3c4d" a kit needs one of the two versions and also that checksum. An
    // unknown checksum meets no checksum constraint.
    for (const Constraint* c : constraints) {
        if (c->isChecksum()) {
            hasChecksumConstraint = true;
            if (checksum && c->matchesChecksum(*checksum))
                checksumOk = true;
        } else {
            hasVersionConstraint = true;
            if (v && c->matches(v))
                versionOk = true;
        }
    }
    if (hasVersionConstraint && hasChecksumConstraint)
        return versionOk && checksumOk;
    if (hasVersionConstraint)
        return versionOk;
    // Reached with checksum constraints only or with none at all; an empty list gives false.
    return checksumOk;
}

bool Dependency::matchesVersion(const KitVersion* v) const
{
    if (constraints.isEmpty())
        return false;
    bool any = false;
    for (const Constraint* c : constraints) {
        // A version alone cannot meet a checksum, so one such constraint anywhere in the list
        // makes the answer false. That is why the loop does not stop at the first matching
        // version: a checksum may still follow.
        if (c->isChecksum())
            return false;
        if (c->matches(v))
            any = true;
    }
    return any;
}
