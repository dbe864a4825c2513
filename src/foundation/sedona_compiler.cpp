/*
 * Locates the compiler program inside a data folder and builds the messages for when it is missing
 * or has failed. The program name comes from one function, so the path, the existence check and
 * the text of the message agree. The error text is a pure filter over captured output and touches
 * no file.
 */
#include "sedona_compiler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

QString sedonaCompilerFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("sedonac.exe");
#else
    return QStringLiteral("sedonac");
#endif
}

QString sedonaCompilerPath(const QDir& binDir)
{
    return binDir.absoluteFilePath(sedonaCompilerFileName());
}

QString missingSedonaCompilerText(const QDir& dataDir)
{
    const QString program = sedonaCompilerPath(QDir(dataDir.absoluteFilePath(QStringLiteral("bin"))));
    if (QFileInfo::exists(program))
        return QString();
    return QCoreApplication::translate("SedonaCompiler",
                                       "The Sedona data folder %1 has no Sedona compiler (%2 is missing): add a Sedona "
                                       "home that has bin/%3 in Tools > Manage Sedona Data Folders and switch to it.")
        .arg(QDir::toNativeSeparators(dataDir.absolutePath()), QDir::toNativeSeparators(program),
             sedonaCompilerFileName());
}

QString sedonaCompilerErrorText(const QString& output)
{
    // The compiler writes its errors from the start of a line; its steps,
    // their details and the frames of a stack trace are indented.
    QStringList lines;
    for (QString line : output.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The blank test must come first: at(0) needs a line with at least one character.
        if (line.trimmed().isEmpty() || line.at(0).isSpace() || line.startsWith(QLatin1String("***")))
            continue;
        lines << line;
    }
    const int shown = 6;
    // Eight error lines give the first six and a seventh line "..."; exactly six pass unchanged.
    if (lines.size() > shown)
        lines = lines.mid(0, shown) << QStringLiteral("...");
    return lines.join(QLatin1Char('\n'));
}
