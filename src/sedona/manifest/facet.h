#pragma once

#include <QString>

// A named, typed value that qualifies a type or a slot of a kit manifest.
class Facet
{
public:
    Facet(const QString& name, const QString& value, const QString& type);
    virtual ~Facet();

    Facet(const Facet&) = default;
    Facet& operator=(const Facet&) = default;

    bool operator==(const Facet& other) const;
    bool operator!=(const Facet& other) const { return !(*this == other); }

    // "name" for a true bool facet, name="value" for a str facet, name=value otherwise.
    QString toString() const;

    const QString& name() const { return m_name; }
    const QString& value() const { return m_value; }
    const QString& type() const { return m_type; }

private:
    QString m_name;
    QString m_value;
    QString m_type;
};
