#include "BenchMain.h"
#include "editor/Formatters/CodeFormatter.h"
#include "editor/Formatters/JavaScriptBasedCodeFormatter.h"

#include <benchmark/benchmark.h>

#include <QStringList>

// Format Code on 10 KB and 100 KB of each kind of formatter: clang-format (a process per call),
// JSON (a fresh script context per call), Prettier for CSS, Markdown and PHP (the loaded context
// kept, and, "cold", loaded anew for every call as a first format after launch does) and XML
// (libxml2). Times include starting the process and loading the scripts.

namespace {

// Repeats the unit (numbered) until the text reaches the size, whole units only.
QString sized(qsizetype bytes, const QString& head, const QString& unit, const QString& tail = {}) {
    QString text = head;
    for (int i = 0; text.size() + tail.size() < bytes; ++i)
        text += QString(unit).replace(QStringLiteral("@"), QString::number(i));
    return text + tail;
}

QString source(const QString& mode, qsizetype bytes) {
    if (mode == QLatin1String("CppLexer"))
        return sized(
            bytes, QStringLiteral("#include <vector>\n"),
            QStringLiteral("static int f@(std::vector<int>&v,int k){int s=0;for(int i=0;i<(int)v.size();++i)"
                           "{if(v[i]>k){s+=v[i]*@;}else{s-=k;}}return s;}\n"));
    if (mode == QLatin1String("JsonLexer"))
        return sized(bytes, QStringLiteral("["),
                     QStringLiteral(
                         "{\"id\":@,\"name\":\"item @\",\"tags\":[\"a\",\"b\"],\"price\":@.5,\"ok\":true},"),
                     QStringLiteral("{}]"));
    if (mode == QLatin1String("CssLexer"))
        return sized(
            bytes, QString(),
            QStringLiteral(
                ".card-@ > a:hover,#id@{color:#333;margin:@px 2px;background:url(i@.png) no-repeat}\n"));
    if (mode == QLatin1String("MarkdownLexer"))
        return sized(
            bytes, QString(),
            QStringLiteral(
                "Section @\n---------\n\nSome *prose* about item @ with a [link](http://example.com/@)"
                " and `code`.\n\n* one\n* two\n\n```\nlet x = @;\n```\n\n"));
    if (mode == QLatin1String("PhpLexer"))
        return sized(
            bytes, QStringLiteral("<?php\n"),
            QStringLiteral("function f@($a,$b){if($a>$b){return $a+@;}else{return array($a,$b,@);}}\n"));
    if (mode == QLatin1String("XmlLexer"))
        return sized(
            bytes, QStringLiteral("<?xml version=\"1.0\"?><items>"),
            QStringLiteral("<item id=\"@\"><name>item @</name><tags><tag>a</tag><tag>b</tag></tags></item>"),
            QStringLiteral("</items>"));
    return {};
}

void formatCode(benchmark::State& state, const QString& mode, bool reuseContexts) {
    const QString text = source(mode, state.range(0) * 1024);
    JavaScriptBasedCodeFormatter::setReusesLoadedContexts(reuseContexts);
    if (reuseContexts) // the first call loads; later ones are what a session sees
        CodeFormatter::format(text, mode, 0);
    for (auto _ : state) {
        const CodeFormatter::Outcome outcome = CodeFormatter::format(text, mode, 0);
        if (!outcome.result) {
            state.SkipWithError(outcome.message.toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(outcome.result->source().size());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    JavaScriptBasedCodeFormatter::setReusesLoadedContexts(true);
}

void registerAll() {
    const struct {
        const char* name;
        const char* mode;
        bool scripts;
    } kinds[] = {
        {"Cpp", "CppLexer", false},          {"JSON", "JsonLexer", false}, {"CSS", "CssLexer", true},
        {"Markdown", "MarkdownLexer", true}, {"PHP", "PhpLexer", true},    {"XML", "XmlLexer", false},
    };
    for (const auto& kind : kinds) {
        const QString mode = QString::fromLatin1(kind.mode);
        const std::vector<bool> reuses =
            kind.scripts ? std::vector<bool>{true, false} : std::vector<bool>{true};
        for (const bool reuse : reuses) {
            const std::string name =
                std::string("FormatCode/") + kind.name + (kind.scripts && !reuse ? "/cold" : "");
            for (const int kilobytes : {10, 100}) {
                benchmark::RegisterBenchmark(
                    name.c_str(), [mode, reuse](benchmark::State& state) { formatCode(state, mode, reuse); })
                    ->Arg(kilobytes)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(kilobytes == 10 ? 5 : 1);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    return benchmain::runBenchmarksInTemporaryHome(argc, argv);
}
