#pragma once

// Shared helpers: the string codec of binary data streams, host lookup, XML
// attributes, text formatting and naming rules, small pixmaps, top-level
// window search, platform-family tests and the Java runtime query.

#include "file_utils.h"

#include <QBrush>
#include <QColor>
#include <QDataStream>
#include <QFont>
#include <QHash>
#include <QHostAddress>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

class IComponent;
class QDomNode;
class QFileIconProvider;
class QWidget;

// Writes one Latin-1 byte per character (0x3F for characters above U+00FF)
// and a terminating 0x00 byte.
void writeStringToDataStream(QDataStream& out, const QString& text);

// Reads a string: length 0 reads nothing; -1 reads up to and including a
// 0x00 byte; n >= 1 reads n - 1 characters and a terminator byte (a
// terminator other than 0x00 is logged). When the data ends early the
// characters read so far are returned, the stream's status is
// QDataStream::ReadPastEnd and *ok (when given) is false.
QString readStringFromDataStream(QDataStream& in, int length, bool* ok = nullptr);

// Resolves the host the user typed; a null address when nothing is found.
QHostAddress lookupHost(const QString& host);
// The address lookupHost takes from a resolver answer: the first IPv4
// address, else the first of any kind; null for an empty answer.
QHostAddress preferredHostAddress(const QList<QHostAddress>& addresses);

void nodeAttributes(const QDomNode& node, QHash<QString, QString>& attributes);

QString capitalizeFirst(const QString& text);
QString colorToString(const QColor& color);
QString fontToString(const QFont& font);
QString humanReadableSize(qint64 bytes);
QString uniqueName(const QString& pattern, const QStringList& existing);
QString timestampSuffix();
QString escapeSpaces(const QString& text);
bool isValidName(const QString& name);
// The component's full path for display, marked when its parent is not
// loaded. Defined with the component model (library zel_sedona).
QString componentDisplayPath(const IComponent* component);

QPixmap brushPixmap(const QBrush& brush);
QPixmap fontPixmap(const QFont& font);
QIcon icon16(const QString& imagePath);
// The icon of an image file, read when it is first drawn or measured rather
// than at once: a window of many actions starts without opening their files,
// and the icons of a menu are read when the menu first shows. It draws and
// measures as QIcon(imagePath); a relative path is of the current folder at
// the call.
QIcon fileIconOnUse(const QString& imagePath);
QFileIconProvider* fileIconProvider();
QWidget* findTopLevelWidget(const QString& objectName);
// A top-level window's size at its first start: nine tenths of the screen's
// free area, which leaves its frame and a margin visible, never larger.
QSize firstWindowSize(const QSize& available);
// Gives a window without remembered geometry its first-start size on its
// screen, centred in the free area.
void placeFirstWindow(QWidget* window);

// The platform family of the project's simulated controller: its platform
// ids read "zel-simvex-<version>".
extern const char* const SimulatorPlatformFamily;

bool isTavPlatform(const QString& platformId);
QString defaultGraphicsKitName(const QString& platformId);
// The MD5 text (32 lower-case hex digits) of the platform id's family: the id
// up to its last "-", lower-cased.
QString platformFamilyDigest(const QString& platformId);
bool isSupportedPlatform(const QString& platformId);
bool isGraphicsPlatform(const QString& platformId);

// The installed Java runtime: JAVA_HOME, then "java" on PATH with links
// resolved, then /usr/lib/jvm/default-java. Fills the version (from the
// runtime's "release" file) and, when asked, the runtime's home folder;
// false with an empty version when none is found.
bool javaRuntimeVersion(QString& version, QString* home = nullptr);
