// The code editor on large Sedona sources: opening, styling and folding a
// 50,000-line file, and a replace-all of 10,000 matches as one undo step,
// each with the longest stall of the event loop (the work runs on its thread).

#include "app_paths.h"
#include "code_editor_widget.h"

#include "bench_event_loop.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include "bench_run.h"

namespace {

using Sci = QsciScintillaBase;

// A source of about `lines` lines: classes of methods with comments,
// strings, numbers and nested blocks.
QByteArray sedonaSource(int lines)
{
    QByteArray text;
    // Forty bytes a line is an estimate, 2,000,000 bytes for 50,000 lines. It only spares
    // reallocations and does not limit the text.
    text.reserve(lines * 40);
    int written = 0;
    int cls = 0;
    // A full class counts 3 + 8 * 9 + 1 = 76 lines, so asking for 50,000 gives 658 classes and
    // 50,008 lines.
    while (written < lines) {
        text += "// Generated class " + QByteArray::number(cls) + "\n";
        text += "public class Gen" + QByteArray::number(cls) + " extends Component\n{\n";
        written += 3;
        // The second condition can end a class early, but a started method is written whole and
        // the closing brace still follows. Braces stay balanced for folding, and the result runs
        // at most 9 lines over.
        for (int m = 0; m < 8 && written < lines; ++m) {
            text += "  /* method " + QByteArray::number(m) + " */\n"
                    "  @config property int count" + QByteArray::number(m) + " = 5\n"
                    "  void run" + QByteArray::number(m) + "(int x)\n  {\n"
                    "    if (x > 10) { x = x - 1; }\n"
                    "    else\n      x = x + 0.5;\n"
                    "    Str s = \"text {not a brace}\";\n  }\n";
            written += 9;
        }
        text += "}\n";
        ++written;
        ++cls;
    }
    return text;
}

void openStyleAndFold(benchmark::State& state)
{
    const QByteArray source = sedonaSource(int(state.range(0)));
    long lines = 0;
    long headers = 0;
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        // The editor is made anew in each iteration, so creating it is timed. Its destructor runs
        // after ResumeTiming and counts in the time too, but not in the stall.
        CodeEditorWidget editor;
        editor.initEditor();
        editor.initLexer(QStringLiteral("Big.sedona"));
        editor.setDocumentBytes(source);
        // From 0 to -1 means the whole document. Without this call Scintilla styles text only as
        // it is needed for display, and lines further down would not have their fold levels yet.
        editor.send(Sci::SCI_COLOURISE, 0, -1);
        lines = editor.send(Sci::SCI_GETLINECOUNT);
        stall.stop();
        state.PauseTiming();
        // Set back in each iteration, so that the counter shows one document's fold points and not
        // a sum. The count sends one message per line and is kept out of the time.
        headers = 0;
        for (long l = 0; l < lines; ++l)
            headers += (editor.send(Sci::SCI_GETFOLDLEVEL, l) & Sci::SC_FOLDLEVELHEADERFLAG) ? 1 : 0;
        state.ResumeTiming();
    }
    state.counters["lines"] = double(lines);
    state.counters["fold_headers"] = double(headers);
    state.counters["bytes"] = double(source.size());
    stall.report(state);
}

void replaceAll(benchmark::State& state)
{
    const int matches = int(state.range(0));
    QByteArray text;
    for (int i = 0; i < matches; ++i)
        text += "  value = oldName + " + QByteArray::number(i) + ";\n";
    long replaced = 0;
    StallMeter stall;
    for (auto _ : state) {
        state.PauseTiming();
        CodeEditorWidget editor;
        editor.initEditor();
        editor.initLexer(QStringLiteral("Replace.sedona"));
        editor.setDocumentBytes(text);
        // Loading the text must not be undoable, or SCI_CANUNDO below could still be true after
        // the one undo.
        editor.send(Sci::SCI_EMPTYUNDOBUFFER);
        state.ResumeTiming();
        stall.start();
        editor.replaceAll(QStringLiteral("oldName"), QStringLiteral("theNewName"), false, true);
        stall.stop();
        state.PauseTiming();
        // "theNewName" is 3 bytes longer than "oldName", so 10,000 replacements add 30,000 bytes
        // and give 10,000 here.
        replaced = (editor.send(Sci::SCI_GETLENGTH) - text.size()) / 3;
        editor.send(Sci::SCI_UNDO);
        // After a single undo nothing may be left to undo and the length must be the original one.
        // Replacements recorded as separate steps would fail both tests.
        if (editor.send(Sci::SCI_CANUNDO) || editor.send(Sci::SCI_GETLENGTH) != text.size())
            state.SkipWithError("replace-all was not one undo step");
        state.ResumeTiming();
    }
    state.counters["replaced"] = double(replaced);
    stall.report(state);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the variable when QApplication is constructed, so it is set before that. A platform
    // chosen from outside is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The built application folder gives the shipped theme and key map.
    setAppDirForTesting(QStringLiteral(ZEL_APP_DIR));
    benchmark::Initialize(&argc, argv);
    auto* open = smokeIterations(benchmark::RegisterBenchmark("OpenStyleAndFoldSedona", openStyleAndFold))->Arg(50000);
    auto* replace = smokeIterations(benchmark::RegisterBenchmark("ReplaceAll", replaceAll))->Arg(10000);
    for (auto* bench : {open, replace})
        bench->Unit(benchmark::kMillisecond);
    return runBenchmarks();
}
