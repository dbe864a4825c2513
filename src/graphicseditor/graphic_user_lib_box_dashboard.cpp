// Conversion of graphic user libraries that hold an adapter widget into
// dashboard widget scripts.

#include "graphic_user_lib_box.h"
#include "asking.h"

#include "adapter_widget_conversion_dialog.h"
#include "app_paths.h"
#include "gx_doc.h"
#include "gx_widget_data.h"
#include "logger.h"
#include "progress_dialog.h"
#include "utils.h"

#include <QDir>
#include <algorithm>
#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The rows setting has a fixed list of choices, so its entry is kept as ready JavaScript text. The
// values 1 to 8 are bare numbers, unlike those from buildOptions, which are quoted strings. The
// text must stay plain ASCII because it is wrapped in QLatin1String later.
const char* const RowsOptions =
    "  'options': [{'name': '1 row', 'value': 1}, {'name': '2 rows', 'value': 2}, {'name': '3 rows', 'value': 3}, "
    "{'name': '4 rows', 'value': 4}, {'name': '5 rows', 'value': 5}, {'name': '6 rows', 'value': 6}, "
    "{'name': '7 rows', 'value': 7}, {'name': '8 rows', 'value': 8}]";

// Missing data, an unknown property and an unset attribute all give an empty string, so callers
// cannot tell these cases apart. The dashboard text builders below read their attributes through
// here.
QString attributeOf(const GxWidgetData* data, const QString& name, const QString& attribute)
{
    return data ? data->propertyAttributes.value(name).value(attribute) : QString();
}

// A display name the management dialog can read back: ASCII letters and
// digits, "-", "_" and blanks, at most 128 of them. Accents are dropped
// ("Kühler" gives "Kuhler"); any other character becomes "_".
QString plainDisplayName(const QString& text)
{
    QString out;
    // Compatibility decomposition splits an accented letter into its base letter and a combining
    // mark: "ü" becomes "u" plus U+0308, and the loop then drops the mark. Without this step "ü"
    // would end up as "_".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        // The ASCII limit is needed as well because isLetterOrNumber accepts letters and digits of
        // other scripts. The loop sees UTF-16 units, so a character outside the basic plane, such
        // as an emoji, gives two underscores.
        const bool plain = c.unicode() < 128
            && (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(' '));
        out += plain ? c : QLatin1Char('_');
    }
    return out.left(128);
}

} // namespace

// Goes through the text once and appends to a new string, so a backslash added by one escape is
// never escaped again. Chained replace calls would need a strict order to get the same result.
// Escape each value exactly once, as it is put between the quotes.
QString GraphicUserLibBox::jsLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\'': out += QLatin1String("\\'"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        // U+2028 and U+2029 count as line terminators in JavaScript, and older engines reject them
        // unescaped inside a string literal.
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        case '<':
            // "</script>" must not end an inline script that holds the text.
            out += (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('/')) ? QStringLiteral("\\x3C") : QStringLiteral("<");
            break;
        default:
            // Remaining control characters become two-digit hex escapes: U+0001 gives \x01. The
            // zero padding matters because JavaScript requires exactly two digits after \x.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

// Changes the text in place. Blanks go after each line break and once at the very end; the first
// line gets none in front, so it starts at the column where the text is inserted. With a count of
// 4, "a", line break, "b" becomes "a", line break, four blanks, "b", four blanks.
void GraphicUserLibBox::addIndent(QString& text, int count)
{
    const QString blanks(count, QLatin1Char(' '));
    text.replace(QLatin1String("\n"), QLatin1String("\n") + blanks);
    text += blanks;
}

// Turns the range attribute into the entries of a JavaScript array, without the brackets.
// "Low:1,High" gives {'name': 'Low', 'value': '1'},{'name': 'High', 'value': 'High'}. Empty parts
// are skipped, blanks are kept, and an empty range gives an empty string.
QString GraphicUserLibBox::buildOptions(const QString& range)
{
    QStringList options;
    const QStringList parts = range.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QStringList pieces = part.split(QLatin1Char(':'));
        const QString name = pieces.first();
        // Only exactly one colon separates a name from a value. With none, or with two or more,
        // the first piece serves as both, so "a:b:c" gives the name and the value "a".
        const QString value = pieces.size() == 2 ? pieces.at(1) : name;
        // Both strings go into one arg call, which fills the places in a single pass. With two
        // chained calls, a "%2" inside the name would be taken for a place to fill.
        options << QStringLiteral("{'name': '%1', 'value': '%2'}").arg(jsLiteral(name), jsLiteral(value));
    }
    return options.join(QLatin1Char(','));
}

QString GraphicUserLibBox::dashboardType(const GxWidgetData* data, const QString& name)
{
    // Without this check, missing data would give an empty type and fall through to "calculated"
    // at the end.
    if (!data)
        return QString();
    const QString type = attributeOf(data, name, QStringLiteral("type"));
    if (type == QLatin1String("QString"))
        return attributeOf(data, name, QStringLiteral("plainText")) == QLatin1String("1") ? QStringLiteral("text")
                                                                                         : QStringLiteral("calculated");
    if (type == QLatin1String("bool"))
        return QStringLiteral("boolean");
    if (type == QLatin1String("QColor") || type == QLatin1String("@Image"))
        return QStringLiteral("text");
    if (type == QLatin1String("@Option"))
        return QStringLiteral("option");
    // Every other type, and a property with no type attribute, ends here. A QString property gets
    // "text" only when its plainText attribute is exactly "1".
    return QStringLiteral("calculated");
}

QString GraphicUserLibBox::dashboardEditor(const GxWidgetData* data, const QString& name)
{
    if (!data)
        return QString();
    // The editor class is tested before the type, so a property with the action editor gets
    // "action" even if it is a QColor or an @Image.
    if (attributeOf(data, name, QStringLiteral("editorClass")) == QLatin1String("actionEditor"))
        return QStringLiteral("action");
    const QString type = attributeOf(data, name, QStringLiteral("type"));
    if (type == QLatin1String("QColor"))
        return QStringLiteral("color");
    if (type == QLatin1String("@Image"))
        return QStringLiteral("image");
    return QString();
}

QString GraphicUserLibBox::dashboardDefaultValue(const GxWidgetData* data, const QString& name)
{
    return attributeOf(data, name, QStringLiteral("defaultValue"));
}

QString GraphicUserLibBox::dashboardDescription(const GxWidgetData* data, const QString& name)
{
    return attributeOf(data, name, QStringLiteral("placeholder"));
}

QString GraphicUserLibBox::dashboardRange(const GxWidgetData* data, const QString& name)
{
    return attributeOf(data, name, QStringLiteral("range"));
}

// Fills the three placeholders of the template with the widget's code, its configuration and its
// settings, then writes the script to the path derived from the library file. A false result means
// no new script was put in place.
bool GraphicUserLibBox::doConvertToDashboardWidget(const GxWidgetData* data, const QString& filePath,
                                                   const QString& displayName, int rows)
{
    if (!data)
        return false;
    // A widget without code returns false with no log entry. The checks in
    // onConvertToDashboardWidget look only for an adapter widget, so such a library is listed
    // there among the failed ones.
    QString code = data->properties.value(QStringLiteral("javascriptCode")).toString();
    if (code.isEmpty())
        return false;

    const QString templatePath =
        dashboardDefaultConfigPath(QStringLiteral("dashboard_widget_template.js"));
    QFile templateFile(templatePath);
    if (!templateFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_ERROR() << "failed to open dashboard widget template file: " << templatePath
                    << "errors: " << templateFile.errorString();
        return false;
    }
    QString text = QString::fromUtf8(templateFile.readAll());
    templateFile.close();

    addIndent(code, 4);
    text.replace(QLatin1String("<% UserWidgetJsCode %>"), code);

    const QFileInfo library(filePath);
    // The type name joins the folder name and the file name without its last suffix, so equal file
    // names in two categories stay distinct. "Pumps/Big.v2.grl" gives "Zel_Pumps_Big.v2_Widget".
    const QString category = library.absoluteDir().dirName();
    const QString baseName = library.completeBaseName();
    QStringList config;
    config << QStringLiteral("'type_name': 'Zel_%1_Widget'").arg(jsLiteral(category + QLatin1Char('_') + baseName));
    // Only a null name selects the default built from the file name. A name that is empty but not
    // null is used as it is.
    if (displayName.isNull())
        config << QStringLiteral("'display_name': 'Zel %1 Widget'").arg(jsLiteral(plainDisplayName(baseName)));
    else
        config << QStringLiteral("'display_name': '%1'").arg(jsLiteral(plainDisplayName(displayName)));
    config << QStringLiteral("'description': '%1 Widget converted from Zel Graphics'").arg(jsLiteral(baseName));
    QString configText = config.join(QLatin1String(",\n"));
    addIndent(configText, 4);
    text.replace(QLatin1String("<% UserWidgetConfig %>"), configText);

    QStringList blocks;
    for (auto it = data->properties.cbegin(); it != data->properties.cend(); ++it) {
        const QString& name = it.key();
        // Only properties whose name starts with "@" become settings of the dashboard widget.
        // Others, such as javascriptCode, are left out. The "@" stays part of the name.
        if (!name.startsWith(QLatin1Char('@')))
            continue;
        QStringList lines;
        lines << QStringLiteral("  'name': '%1'").arg(jsLiteral(name));
        lines << QStringLiteral("  'display_name': '%1'").arg(jsLiteral(name));
        const QString type = dashboardType(data, name);
        // The type and the editor come from fixed words in dashboardType and dashboardEditor, so
        // they need no escaping. Text taken from the library goes through jsLiteral.
        lines << QStringLiteral("  'type': '%1'").arg(type);
        if (type == QLatin1String("option"))
            lines << QStringLiteral("  'options': [%1]").arg(buildOptions(dashboardRange(data, name)));
        lines << QStringLiteral("  'default_value': '%1'").arg(jsLiteral(dashboardDefaultValue(data, name)));
        lines << QStringLiteral("  'editor': '%1'").arg(dashboardEditor(data, name));
        const QString description = dashboardDescription(data, name);
        if (!description.isEmpty())
            lines << QStringLiteral("  'description': '%1'").arg(jsLiteral(description));
        blocks << QStringLiteral("{\n%1\n}").arg(lines.join(QLatin1String(",\n")));
    }
    const QStringList rowsLines{QStringLiteral("  'name': 'rows'"), QStringLiteral("  'display_name': 'Rows'"),
                                QStringLiteral("  'type': 'option'"),
                                QStringLiteral("  'default_value': '%1'").arg(rows), QLatin1String(RowsOptions)};
    // The rows entry is added after the loop for every widget, so the settings are never empty,
    // even when no property starts with "@".
    blocks << QStringLiteral("{\n%1\n}").arg(rowsLines.join(QLatin1String(",\n")));
    QString settings = blocks.join(QLatin1String(",\n"));
    addIndent(settings, 6);
    text.replace(QLatin1String("<% UserWidgetSettings %>"), settings);

    const QString outputPath = dashboardWidgetJsPath(filePath);
    // QSaveFile writes to a temporary file and replaces the target only on commit. If opening,
    // writing or committing fails, a script from an earlier conversion stays as it was.
    QSaveFile output(outputPath);
    const QByteArray bytes = text.toUtf8();
    if (!output.open(QIODevice::WriteOnly | QIODevice::Text) || output.write(bytes) != bytes.size() || !output.commit()) {
        LOG_ERROR() << "failed to write dashboard widget file: " << outputPath << "errors: " << output.errorString();
        return false;
    }
    return true;
}

// Converts the first adapter widget of a library. A readable library without one returns true and
// leaves converted false, so the caller needs both values to tell "done" from "nothing to do".
bool GraphicUserLibBox::convertToDashboardWidget(const QString& filePath, const QString& displayName, int rows,
                                                 bool* converted)
{
    if (converted)
        *converted = false;
    GxDoc doc;
    if (!doc.loadFile(filePath))
        return false;
    const QList<GxWidgetData*> objects = doc.widgetDataList();
    bool result = true;
    for (const GxWidgetData* data : objects) {
        if (data->dataType.compare(QLatin1String("AdapterWidget"), Qt::CaseInsensitive) == 0) {
            result = doConvertToDashboardWidget(data, filePath, displayName, rows);
            if (converted)
                *converted = result;
            // The output path depends on the library file alone, so a second adapter widget would
            // overwrite the first one's script. Leaving with break rather than return lets the
            // objects be deleted below.
            break;
        }
    }
    // The list returned by widgetDataList belongs to the caller, so the objects are freed here,
    // after their last use.
    qDeleteAll(objects);
    return result;
}

namespace {
// Why a library file cannot be read as a library, in words ("" when it can).
QString unreadableReason(const QString& filePath)
{
    // Loading is tried first, and the causes are worked out only when it fails: the file cannot be
    // opened, it is not well-formed XML, or, as the one left over, its root element is wrong.
    GxDoc doc;
    if (doc.loadFile(filePath))
        return QString();
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    QDomDocument dom;
    QString message;
    int line = 0;
    int column = 0;
    if (!dom.setContent(file.readAll(), false, &message, &line, &column))
        return QCoreApplication::translate("GraphicUserLibBox", "it is not XML (line %1, column %2: %3)")
            .arg(QString::number(line), QString::number(column),
                 message.endsWith(QLatin1Char('.')) ? message.chopped(1) : message);
    return QCoreApplication::translate("GraphicUserLibBox", "its root element is <%1>, not <grDoc>")
        .arg(dom.documentElement().tagName());
}

// Whether the library holds a widget that converts: an adapter widget.
bool holdsAdapterWidget(const QString& filePath)
{
    GxDoc doc;
    if (!doc.loadFile(filePath))
        return false;
    const QList<GxWidgetData*> objects = doc.widgetDataList();
    const bool found = std::any_of(objects.cbegin(), objects.cend(), [](const GxWidgetData* data) {
        return data->dataType.compare(QLatin1String("AdapterWidget"), Qt::CaseInsensitive) == 0;
    });
    qDeleteAll(objects);
    return found;
}
} // namespace

void GraphicUserLibBox::onConvertToDashboardWidget()
{
    QTreeWidgetItem* item = currentItem();
    QString path = getFilePath(item);
    // An item without a file path is treated as a category, and its folder is converted instead.
    // With no current item the path stays empty and the message below appears.
    if (path.isEmpty() && item)
        path = userLibDir().absoluteFilePath(item->data(0, m_categoryRole).toString());
    const QFileInfo info(path);
    const QString title = tr("Convert to Dashboard widget");
    // What can not be converted is said in a box before anything is asked.
    if (path.isEmpty() || !info.exists()) {
        Ask::information(this, this, title,
                         tr("Nothing to convert: choose a user library or a category of user libraries first."));
        return;
    }
    if (info.isFile()) {
        // This must come before the adapter widget test, which is also false for an unreadable
        // file and would then blame the content of the library.
        if (const QString reason = unreadableReason(info.absoluteFilePath()); !reason.isEmpty()) {
            Ask::information(this, this, title,
                             tr("No dashboard widget was made: the library file %1 could not be read: %2.")
                                 .arg(QDir::toNativeSeparators(info.absoluteFilePath()), reason));
            return;
        }
    }
    if (info.isFile() && !holdsAdapterWidget(info.absoluteFilePath())) {
        Ask::information(this, this, title,
                         tr("No dashboard widget was made: the library %1 holds no adapter widget (a widget of type "
                            "AdapterWidget); only adapter widgets convert to dashboard widgets.")
                             .arg(info.completeBaseName()));
        return;
    }
    if (info.isDir()) {
        // Subfolders are not searched. Hidden files are included, and the conversion below lists
        // the folder with the same filters, so both passes look at the same kind of files.
        const QFileInfoList libraries =
            QDir(path).entryInfoList({QStringLiteral("*.grl")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
        // One adapter widget in the folder is enough to go on. Unreadable files beside it are not
        // named here; they fail to load during the conversion and appear in the warning at the
        // end. An empty folder also ends here.
        if (std::none_of(libraries.cbegin(), libraries.cend(),
                         [](const QFileInfo& library) { return holdsAdapterWidget(library.absoluteFilePath()); })) {
            // The files that could not be read are named with the reason.
            QStringList unreadable;
            for (const QFileInfo& library : libraries) {
                if (const QString reason = unreadableReason(library.absoluteFilePath()); !reason.isEmpty())
                    unreadable << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(library.absoluteFilePath()), reason);
            }
            QString text = tr("No dashboard widget was made: no library of %1 holds an adapter widget (a widget of "
                              "type AdapterWidget); only adapter widgets convert to dashboard widgets.")
                               .arg(info.fileName());
            if (!unreadable.isEmpty())
                text += QLatin1Char('\n') + tr("These library files could not be read:\n%1").arg(unreadable.join(QLatin1Char('\n')));
            Ask::information(this, this, title, text);
            return;
        }
    }

    QString displayName;
    int rows = 1;
    // Only a single library asks for a name and a height. A folder is converted without questions,
    // with one row and names such as "Zel Pumps Big Widget".
    if (info.isFile()) {
        Ask::Dialog<AdapterWidgetConversionDialog> dialog(this, this);
        dialog->setDefaultName(info.completeBaseName());
        dialog->setupUi();
        if (!dialog.accepted())
            return;
        displayName = dialog->widgetDisplayName();
        rows = dialog->heightRows();
    }

    ProgressDialog progress(this);
    progress.show(tr("Converting widgets ..."));
    QStringList failed;
    int converted = 0;
    // A library can count as failed, as converted or as neither, the last when it holds no adapter
    // widget. Three files, one with an adapter widget, one without and one unreadable, give one
    // converted and one failed.
    auto convert = [&](const QFileInfo& library, const QString& name, int height) {
        bool done = false;
        if (!convertToDashboardWidget(library.absoluteFilePath(), name, height, &done))
            failed << library.completeBaseName();
        converted += done ? 1 : 0;
    };
    if (info.isFile()) {
        convert(info, displayName, rows);
    } else {
        const QFileInfoList libraries =
            QDir(path).entryInfoList({QStringLiteral("*.grl")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
        for (const QFileInfo& library : libraries)
            convert(library, QStringLiteral("Zel %1 %2 Widget").arg(info.fileName(), library.completeBaseName()), 1);
    }
    progress.hide();
    // Failures are named in a box, rather than reported as done; a run that
    // made widgets says so in the status bar.
    if (!failed.isEmpty()) {
        Ask::warning(this, this, title,
                     tr("Widget conversion failed for %1 of the libraries: %2")
                         .arg(QString::number(failed.size()), failed.join(QStringLiteral(", "))));
        return;
    }
    // The checks above already found an adapter widget, and converting it either counts or fails.
    // This is reached only if the files changed in between.
    if (converted == 0) {
        Ask::information(this, this, title, tr("No dashboard widget was made."));
        return;
    }
    emit statusMessage(tr("Widget conversion done!"), 5000);
}
