/*
 * Sets up a working SedonaData without a controller: manifests are gathered in a temporary folder,
 * a fake commander takes the place of the connection, and the schema is built from a fixed kit
 * list. The manifest text, the kit ids and the kit list in the constructor depend on each other,
 * because the tests name kits, types and slots by number. Tests check schemaBuilt first and then
 * put components into the data through add().
 */
#pragma once

// An offline device data for the wire sheet's tests: the simulator's data
// folder (sys and the function kits) plus a kit of this test whose slots
// carry the facets the property entries depend on.

#include "model2_support.h"

#include "component.h"
#include "sedona_data.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace OfflineSheet {

// The ids are used as plain numbers by the tests: a link end 7.2 means b8 and 5.3 means s16, and
// Pal is asked for as type 1. A new slot therefore takes the next free id. The checksum has to
// agree with the file name and the KitPart in the Device constructor.
inline QByteArray facetKitManifest()
{
    return QByteArrayLiteral(R"(<?xml version='1.0'?>
<kitManifest name="wstest" checksum="0000cafe" vendor="Zel" version="1.0.0">
<depends>
  <depend on="sys 1.0"/>
</depends>
<type id="0" name="Facets" sizeof="64" base="sys::Component">
  <slot id="0" name="level" type="int" flags="c" default="5">
    <facets><str name="range" val="lo,mid,hi"/><int name="min" val="5"/></facets>
  </slot>
  <slot id="1" name="roLevel" type="int" flags="c">
    <facets><str name="range" val="a,b"/><bool name="readonly" val="true"/></facets>
  </slot>
  <slot id="2" name="b8" type="byte" flags="c"/>
  <slot id="3" name="s16" type="short" flags="c"/>
  <slot id="4" name="pass" type="sys::Buf" flags="cs">
    <facets><bool name="password" val="true"/><int name="max" val="16"/></facets>
  </slot>
  <slot id="5" name="note" type="sys::Buf" flags="cs">
    <facets><bool name="multiLine" val="true"/><int name="max" val="64"/></facets>
  </slot>
  <slot id="6" name="label" type="sys::Buf" flags="cs">
    <facets><int name="max" val="8"/></facets>
  </slot>
  <slot id="7" name="temp" type="float" flags="c">
    <facets><str name="unit" val="degF"/><float name="min" val="0"/><float name="max" val="100"/><str name="desc" val="room temperature"/><bool name="allowNull" val="false"/></facets>
  </slot>
  <slot id="8" name="nullable" type="float" flags="c"/>
  <slot id="9" name="flag" type="bool" flags="c">
    <facets><bool name="allowNull" val="false"/></facets>
  </slot>
  <slot id="10" name="secret" type="int" flags="c">
    <facets><bool name="hidden" val="true"/></facets>
  </slot>
  <slot id="11" name="raw" type="sys::Buf" flags="c">
    <facets><int name="max" val="4"/></facets>
  </slot>
  <slot id="12" name="roText" type="sys::Buf" flags="cs">
    <facets><bool name="readonly" val="true"/></facets>
  </slot>
  <slot id="13" name="nflag" type="bool" flags="c"/>
</type>
<type id="1" name="Pal" sizeof="12" base="sys::Component"/>
<type id="2" name="Abs" sizeof="12" base="sys::Component" flags="a"/>
<type id="3" name="Intern" sizeof="12" base="sys::Component" flags="i"/>
<type id="4" name="NoPal" sizeof="12" base="sys::Component">
  <facets><bool name="palette" val="false"/></facets>
</type>
<type id="5" name="Tested" sizeof="12" base="sys::Component">
  <facets><bool name="testonly" val="true"/></facets>
</type>
</kitManifest>
)");
}

// Kit ids of the device: sys 0, wstest 1, math 2.
enum { SysKit = 0, TestKit = 1, MathKit = 2 };

class Device
{
public:
    Device()
    {
        QDir root(m_dir.path());
        const QDir source(QStringLiteral(ZEL_APP_DIR "/sedona/manifests"));
        for (const QString& kit : {QStringLiteral("sys"), QStringLiteral("math")}) {
            root.mkpath(QStringLiteral("manifests/") + kit);
            for (const QString& f : QDir(source.filePath(kit)).entryList(QDir::Files))
                QFile::copy(source.filePath(kit + QLatin1Char('/') + f), root.filePath(QStringLiteral("manifests/%1/%2").arg(kit, f)));
        }
        root.mkpath(QStringLiteral("manifests/wstest"));
        QFile f(root.filePath(QStringLiteral("manifests/wstest/wstest-0000cafe.xml")));
        if (f.open(QIODevice::WriteOnly))
            f.write(facetKitManifest());
        // Closing flushes the buffered text to disk; the schema is built from this file while f is
        // still in scope.
        f.close();
        commander = new Model2Test::FakeCommander;
        data = new SedonaData(commander);
        data->setSedonaDataDir(root);
        // The order follows SysKit, TestKit, MathKit, so a kit moved here must move in the enum
        // too.
        data->setKits({KitPart(QStringLiteral("sys"), checksumOf(QStringLiteral("sys")), QString()),
                       KitPart(QStringLiteral("wstest"), 0x0000cafeu, QString()),
                       KitPart(QStringLiteral("math"), checksumOf(QStringLiteral("math")), QString())});
        schemaBuilt = data->buildSchema();
    }
    ~Device()
    {
        // The data was given the commander's pointer, so it goes first. The temporary folder
        // outlives both, since members are destroyed after this body.
        delete data;
        delete commander;
    }

    static quint32 checksumOf(const QString& kit)
    {
        // The checksum is the eight hex digits after the kit name and a dash:
        // "wstest-0000cafe.xml" would give mid(7, 8) = "0000cafe" = 0xcafe. Only the first file by
        // name counts, and an empty or missing folder gives 0.
        const QStringList files = QDir(QStringLiteral(ZEL_APP_DIR "/sedona/manifests/") + kit).entryList(QDir::Files);
        const QString name = files.value(0);
        return name.mid(kit.size() + 1, 8).toUInt(nullptr, 16);
    }

    // A component of the test kit's type under the given parent.
    // Its values and links stand for what the device reported.
    Component* add(quint16 id, quint8 kit, quint8 type, const QString& name, quint16 parent)
    {
        // The component is registered with the device data it is built on; the tests keep the
        // returned pointer but never delete it.
        auto* c = new Component(id, Model2Test::info(kit, type, name, parent), data);
        c->markDeviceData(Props | Links);
        return c;
    }

    QTemporaryDir m_dir;
    Model2Test::FakeCommander* commander = nullptr;
    SedonaData* data = nullptr;
    bool schemaBuilt = false;
};

} // namespace OfflineSheet
