// The library store at 1k, 10k and 100k snippets: loading a package, the save after one edit and
// a full save of the whole tree, with the peak resident memory of each.
//
//     bench_library_store [--benchmark_filter=...]
//     bench_library_store --generate <snippets> <package path>
//     bench_library_store --edit-and-save <package path>   (for tools/store-kill)
//     bench_library_store --open <package path>            (for tools/store-kill)
//
// Libraries are generated once into $QUILLERY_BENCH_DIR (default: a folder in the temporary
// directory) and reused by later runs. Peak memory (VmHWM) is reset before each benchmark, so
// each figure is that benchmark's own; run one size per process for the cleanest numbers.
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "bench/PeakMemory.h"
#include "library/LibraryPackage.h"
#include "library/LibrarySupport.h"
#include "library/QYAttachmentFile.h"
#include "library/QYCategoryNode.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"
#include "library/QYSnippet.h"
#include "library/QYSnippetPart.h"
#include "library/QYTag.h"
#include "library/QYUserAttachment.h"
#include "platform/foundation/FileWrapper.h"
#include "bench/BenchMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>

using platform::FileWrapper;

namespace {

// ===== Content =====

struct Template {
    // Passed to QYLanguage::languageWithIdentifier for each fragment, after a Latin-1 conversion.
    const char* language;
    // The snippet's index is appended to this, as in "Worker pool 13".
    const char* title;
    const char* body; // "%1" is replaced by a per-snippet identifier
};

// Each body holds "%1" at least once, and one arg() call fills all its occurrences. The marker
// must not be followed by a digit, because QString would read "%1" and "0" together as marker 10.
// Other percent signs, such as those in the Bash template's date format, are left alone because no
// digit follows them.
const Template kTemplates[] = {
    {"SwiftLexer", "Debounced search",
     "import Foundation\n\nfinal class SearchDebouncer%1 {\n    private var workItem: DispatchWorkItem?\n"
     "    private let delay: TimeInterval\n\n    init(delay: TimeInterval = 0.3) { self.delay = delay }\n\n"
     "    func schedule(_ block: @escaping () -> Void) {\n        workItem?.cancel()\n"
     "        let item = DispatchWorkItem(block: block)\n        workItem = item\n"
     "        DispatchQueue.main.asyncAfter(deadline: .now() + delay, execute: item)\n    }\n}\n"},
    {"Python3Lexer", "Read CSV into dicts",
     "import csv\nfrom pathlib import Path\n\n\ndef load_rows_%1(path: Path) -> list[dict[str, str]]:\n"
     "    \"\"\"Reads a CSV file with a header row.\"\"\"\n    with path.open(newline=\"\", "
     "encoding=\"utf-8\") as handle:\n"
     "        reader = csv.DictReader(handle)\n        return [dict(row) for row in reader]\n\n\n"
     "if __name__ == \"__main__\":\n    for row in load_rows_%1(Path(\"data.csv\")):\n        print(row)\n"},
    {"JavascriptLexer", "Fetch with timeout",
     "export async function fetchWithTimeout%1(url, ms = 5000) {\n  const controller = new "
     "AbortController();\n"
     "  const timer = setTimeout(() => controller.abort(), ms);\n  try {\n"
     "    const response = await fetch(url, { signal: controller.signal });\n"
     "    if (!response.ok) throw new Error(`HTTP ${response.status}`);\n    return await response.json();\n"
     "  } finally {\n    clearTimeout(timer);\n  }\n}\n"},
    {"GoLexer", "Worker pool",
     "package pool\n\nimport \"sync\"\n\n// Run%1 runs jobs on n workers and waits for them.\n"
     "func Run%1(n int, jobs <-chan func()) {\n\tvar wg sync.WaitGroup\n\tfor i := 0; i < n; i++ {\n"
     "\t\twg.Add(1)\n\t\tgo func() {\n\t\t\tdefer wg.Done()\n\t\t\tfor job := range jobs {\n\t\t\t\tjob()\n"
     "\t\t\t}\n\t\t}()\n\t}\n\twg.Wait()\n}\n"},
    {"RustLexer", "Word count",
     "use std::collections::HashMap;\n\npub fn word_count_%1(text: &str) -> HashMap<String, usize> {\n"
     "    let mut counts = HashMap::new();\n    for word in text.split_whitespace() {\n"
     "        *counts.entry(word.to_lowercase()).or_insert(0) += 1;\n    }\n    counts\n}\n"},
    {"SqlLexer", "Monthly totals",
     "-- Monthly revenue per customer (%1)\nSELECT c.name,\n       date_trunc('month', o.created_at) AS "
     "month,\n"
     "       sum(o.amount) AS total\nFROM orders o\nJOIN customers c ON c.id = o.customer_id\n"
     "WHERE o.created_at >= now() - interval '1 year'\nGROUP BY c.name, month\nORDER BY month, total "
     "DESC;\n"},
    {"BashLexer", "Backup folder",
     "#!/usr/bin/env bash\nset -euo pipefail\n# backup %1\nsrc=${1:?source folder}\n"
     "dest=${2:-$HOME/backups}\nstamp=$(date +%Y%m%d-%H%M%S)\nmkdir -p \"$dest\"\n"
     "tar -czf \"$dest/$(basename \"$src\")-$stamp.tar.gz\" -C \"$(dirname \"$src\")\" \"$(basename "
     "\"$src\")\"\n"
     "find \"$dest\" -name '*.tar.gz' -mtime +30 -delete\n"},
    {"CppLexer", "Scope guard",
     "#include <functional>\n#include <utility>\n\nclass ScopeGuard%1 {\npublic:\n"
     "    explicit ScopeGuard%1(std::function<void()> f) : m_f(std::move(f)) {}\n"
     "    ~ScopeGuard%1() { if (m_f) m_f(); }\n    void dismiss() { m_f = nullptr; }\n\nprivate:\n"
     "    std::function<void()> m_f;\n};\n"},
    {"MarkdownLexer", "Release checklist",
     "# Release checklist %1\n\n1. Bump the version in `CMakeLists.txt`.\n2. Update the **changelog**:\n"
     "   - new features\n   - fixes\n3. Tag the release: `git tag -s v%1`.\n\n> Never release on a "
     "Friday.\n\n"
     "| Step | Owner |\n|------|-------|\n| Build | CI |\n| Notes | Docs |\n"},
    {"MarkdownLexer", "Meeting notes",
     "## Notes %1\n\n*Attendees*: Ana, Bo, Chen\n\n### Decisions\n\n- Move the nightly job to 02:00\n"
     "- Drop support for the old importer\n\n### Follow-ups\n\n- [ ] Ana: write the migration guide\n"
     "- [x] Bo: fix the flaky test\n\n```sh\nmake test\n```\n"},
};

// With index 42 the Swift template yields "class SearchDebouncer42", so snippets made from one
// template still differ in their text.
QString contentFor(const Template& t, int index) {
    return QString::fromUtf8(t.body).arg(index);
}

// Dates are 977 seconds apart, so a higher index is always later. The multiplication is done in 64
// bits because an int would overflow from an index of about 2.2 million.
QDateTime dateFor(int index) {
    return QDateTime::fromSecsSinceEpoch(1600000000 + qint64(index) * 977);
}

// The kind fills the first eight hex digits and the index the last twelve: (0x5A, 255) gives
// "0000005A-0000-4000-8000-0000000000FF". Uniqueness across the library rests on each sort of
// record using its own kind, so a new sort needs an unused number.
QString fixedUUID(quint32 kind, quint64 index) {
    return QStringLiteral("%1-0000-4000-8000-%2")
        .arg(kind, 8, 16, QLatin1Char('0'))
        .arg(index, 12, 16, QLatin1Char('0'))
        .toUpper();
}

// ===== The generator =====

// Writes a package of `count` snippets (1 to 3 fragments each), count/100 folders (one in four
// with a subfolder), 50 tags, a few shortcuts and smart groups and five attachment files, all
// through the program's own archiver. Deterministic for a given count.
bool generateLibrary(int count, const QString& path) {
    // The generator opens no store, so it registers the archive classes itself, before the first
    // archive is made.
    librarysupport::registerModelArchiveClasses();
    // Attachment bytes, fragment counts, templates, tags and folders are drawn from this one
    // stream in turn. Adding, removing or moving a draw changes everything drawn after it.
    QRandomGenerator random{quint32(count)};

    QList<QYCategoryNode::Ptr> folders;
    QStringList folderUUIDs;
    // 1000 snippets give 10 folders; below 500 the minimum of 4 applies. The minimum also keeps
    // folderUUIDs from being empty, which first() and the random folder choice below depend on.
    const int folderCount = std::max(4, count / 100);
    for (int index = 0; index < folderCount; ++index) {
        auto folder = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Folder %1").arg(index),
                                                          fixedUUID(0xF0, index));
        folderUUIDs.append(folder->UUID());
        // With 10 folders, numbers 0, 4 and 8 get a subfolder, making 13 UUIDs in all.
        if (index % 4 == 0) {
            auto child = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Sub %1").arg(index),
                                                             fixedUUID(0xF1, index));
            folder->addChildNode(child);
            // Subfolders are stored only through their parent, but their UUIDs join the flat list
            // so that snippets can be placed in them too.
            folderUUIDs.append(child->UUID());
        }
        folders.append(folder);
    }
    QList<QYTag::Ptr> tags;
    for (int index = 0; index < 50; ++index)
        tags.append(std::make_shared<QYTag>(QStringLiteral("tag-%1").arg(index), fixedUUID(0x7A, index)));
    QList<QYCategoryNode::Ptr> smartGroups = {QYCategoryNode::smartGroupNodeWithTitle(
        QStringLiteral("Recent Swift"), fixedUUID(0x56, 1), QStringLiteral("title CONTAINS[cd] \"swift\""))};
    // Shortcuts point at their targets by UUID, so the folders and the smart group have to be made
    // first.
    QList<QYCategoryNode::Ptr> shortcuts = {
        QYCategoryNode::shortcutNodeWithTargetUUID(folderUUIDs.first()),
        QYCategoryNode::shortcutNodeWithTargetUUID(smartGroups.first()->UUID())};

    QList<QYAttachmentFile::Ptr> files;
    FileWrapper::Ptr attachmentsFolder = FileWrapper::makeDirectory();
    attachmentsFolder->setPreferredFilename(LibraryPackage::AttachmentsFolder);
    for (int index = 0; index < 5; ++index) {
        // The five files run from 20000 to 24000 bytes. Random bytes give each its own checksum
        // and leave next to nothing for compression to gain.
        QByteArray data(20000 + index * 1000, '\0');
        for (char& byte : data)
            byte = char(random.bounded(256));
        // The same name goes into the index record and onto the file in the attachments folder;
        // that is what ties the two together.
        const QString name = fixedUUID(0xAF, index) + QStringLiteral(".bin");
        files.append(
            QYAttachmentFile::fromRecord(name, QYAttachmentFile::checksumForData(data), data.size()));
        attachmentsFolder->addRegularFile(data, name);
    }

    FileWrapper::Ptr snippetsFolder = FileWrapper::makeDirectory();
    snippetsFolder->setPreferredFilename(LibraryPackage::SnippetsFolder);
    const int templateCount = int(sizeof kTemplates / sizeof kTemplates[0]);
    for (int index = 0; index < count; ++index) {
        // This UUID goes into the snippet, into each of its parts and into the file name, and the
        // three have to agree.
        const QString uuid = fixedUUID(0x5A, index);
        QList<QYSnippetPart::Ptr> parts;
        // bounded(3) yields 0, 1 or 2, hence one to three fragments.
        const int fragments = 1 + int(random.bounded(3));
        for (int fragment = 0; fragment < fragments; ++fragment) {
            const Template& t = kTemplates[random.bounded(templateCount)];
            QList<QYUserAttachment::Ptr> references;
            // Only the first fragment of every 500th snippet refers to an attachment, and the five
            // files are used in rotation: snippet 3000 gets 3000 / 500 % 5 = file 1.
            if (index % 500 == 0 && fragment == 0)
                references.append(std::make_shared<QYUserAttachment>(
                    QUuid::createUuid(), QStringLiteral("data.bin"), files.at(index / 500 % files.size())));
            // Adding the fragment number to the kind gives the parts of one snippet different
            // UUIDs for the same index. Every third snippet has a note, and the second date is
            // never earlier than the first.
            parts.append(std::make_shared<QYSnippetPart>(
                fragment == 0 ? QStringLiteral("Fragment") : QStringLiteral("Fragment %1").arg(fragment + 1),
                fixedUUID(0xFA + fragment, index),
                QYLanguage::languageWithIdentifier(QString::fromLatin1(t.language)),
                index % 3 ? QString() : QStringLiteral("A note about %1").arg(index), references,
                contentFor(t, index), dateFor(index), dateFor(index + fragment), uuid));
        }
        QStringList tagUUIDs;
        // The number of tags, 0 to 3, is drawn once in the initializer rather than at each test of
        // the condition. Tags are drawn independently, so the list can name one twice.
        for (int tag = 0, n = int(random.bounded(4)); tag < n; ++tag)
            tagUUIDs.append(tags.at(int(random.bounded(int(tags.size()))))->UUID());
        // Every seventh snippet is left uncategorized and makes no folder draw; the rest are
        // spread over folders and subfolders alike.
        const QString folder = index % 7 == 0 ? QYCategoryNode::UncategorizedUUID
                                              : folderUUIDs.at(int(random.bounded(int(folderUUIDs.size()))));
        // Titles go through the templates in order while fragments pick theirs at random, so a
        // title need not match the code below it. Snippet 12 is titled "Fetch with timeout 12"
        // whatever it contains.
        const QYSnippet snippet(QString::fromUtf8(kTemplates[index % templateCount].title) +
                                    QStringLiteral(" %1").arg(index),
                                uuid, folder, tagUUIDs, QString(), QString(), QString(), parts,
                                index % 97 == 0, dateFor(index), dateFor(index + 1));
        // Only the archived bytes are kept in the tree; the model object is dropped at the end of
        // each pass, which limits memory use at 100,000 snippets.
        snippetsFolder->addRegularFile(LibraryPackage::snippetArchive(snippet),
                                       LibraryPackage::snippetFilename(uuid));
    }

    FileWrapper::Ptr package = LibraryPackage::emptyPackageWrapper();
    FileWrapper::Ptr database = LibraryPackage::databaseWrapper(package);
    // The filled folders take the place of the empty package's children of the same names, so
    // those are taken out before the new ones are added.
    database->removeChildNamed(LibraryPackage::SnippetsFolder);
    database->removeChildNamed(LibraryPackage::AttachmentsFolder);
    database->addFileWrapper(snippetsFolder);
    database->addFileWrapper(attachmentsFolder);
    LibraryPackage::replaceRegularFile(database, LibraryPackage::FoldersFilename,
                                       LibraryPackage::nodesArchive(folders));
    LibraryPackage::replaceRegularFile(database, LibraryPackage::ShortcutsFilename,
                                       LibraryPackage::nodesArchive(shortcuts));
    LibraryPackage::replaceRegularFile(database, LibraryPackage::SmartGroupsFilename,
                                       LibraryPackage::nodesArchive(smartGroups));
    LibraryPackage::replaceRegularFile(database, LibraryPackage::TagsFilename,
                                       LibraryPackage::tagsArchive(tags));
    LibraryPackage::replaceRegularFile(database, LibraryPackage::AttachmentsIndexFilename,
                                       *QYAttachmentFile::encodeArray(files));
    LibraryPackage::replaceIdentifier(package);
    // Whatever is at this path is deleted, so that files from an earlier or interrupted run cannot
    // mix with the new package. Take care which path is given to --generate.
    QDir(path).removeRecursively();
    platform::Error error;
    if (!package->writeToPath(path, FileWrapper::WritePlain, QString(), &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path),
                     qPrintable(error.localizedDescription()));
        return false;
    }
    return true;
}

QString benchDirectory() {
    const QByteArray configured = qgetenv("QUILLERY_BENCH_DIR");
    // An unset variable and an empty one both select the default folder.
    return configured.isEmpty() ? QDir::temp().filePath(QStringLiteral("quillery-bench-libraries"))
                                : QString::fromLocal8Bit(configured);
}

// The generated package for `count` snippets, made on first use.
QString libraryOf(int count) {
    const QString path =
        QDir(benchDirectory()).filePath(QStringLiteral("library-%1.quillerylibrary").arg(count));
    // The marker lies beside the package, not in it, and is made only after a successful write. A
    // run that was interrupted leaves no marker, so the next one generates again. A change to the
    // generator does not invalidate existing packages: delete the marker to have them rebuilt.
    const QString marker = path + QStringLiteral(".complete");
    if (!QFile::exists(marker)) {
        QDir().mkpath(benchDirectory());
        QElapsedTimer timer;
        timer.start();
        // Stopping here keeps a benchmark from timing a missing or partial library.
        if (!generateLibrary(count, path))
            std::abort();
        // Only the file's existence counts, so opening it for writing is enough.
        QFile(marker).open(QIODevice::WriteOnly);
        std::fprintf(stderr, "generated %d snippets in %.1f s\n", count, timer.elapsed() / 1000.0);
    }
    return path;
}

// A working copy of the generated package: saves change it.
QString workingCopyOf(int count, const QTemporaryDir& dir) {
    // The copy is removed together with the caller's temporary directory, so `dir` has to outlive
    // any store opened on the returned path.
    const QString copy = dir.filePath(QStringLiteral("main.quillerylibrary"));
    FileWrapper::Ptr tree = FileWrapper::readFromPath(libraryOf(count), FileWrapper::ReadLazily);
    if (!tree || !tree->writeToPath(copy, FileWrapper::WritePlain))
        std::abort();
    return copy;
}

// ===== Memory =====

using benchmemory::peakMemoryMegabytes;
using benchmemory::resetPeakMemory;

// Waiting alone is not enough: events posted to this thread by finished work are delivered only
// when the event loop gets a turn. Needs the application object made in main().
void settle(QYDataCenter& store) {
    store.waitUntilAllOperationsAreFinished();
    QCoreApplication::processEvents();
}

// ===== Benchmarks =====

// The library's text: titles, fragments and notes, in bytes of UTF-8.
qint64 textBytes(const QList<QYSnippet::Ptr>& snippets) {
    // Attachments, tags and folder names are left out. The UTF-8 conversions make temporary
    // copies, so the caller pauses timing around this.
    qint64 bytes = 0;
    for (const QYSnippet::Ptr& snippet : snippets) {
        bytes += snippet->title().toUtf8().size();
        for (const QYSnippetPart::Ptr& part : snippet->parts())
            bytes += part->title().toUtf8().size() + part->content().toUtf8().size() +
                     part->note().toUtf8().size();
    }
    return bytes;
}

// The calling thread's time on a CPU and waiting for one (runnable, not running), in seconds,
// as the scheduler counts them: what the rest of a wall time is, the thread spent blocked
// (reading files, joining the decoding threads).
struct ThreadSchedule {
    double running = 0;
    double waiting = 0;
};

ThreadSchedule threadSchedule() {
    ThreadSchedule schedule;
    // The first two numbers in this Linux file are nanoseconds spent running and nanoseconds spent
    // runnable but waiting. If it cannot be opened or parsed, both fields stay 0 and so do the
    // counters built from them.
    if (FILE* file = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long running = 0, waiting = 0;
        if (std::fscanf(file, "%llu %llu", &running, &waiting) == 2)
            schedule = {double(running) / 1e9, double(waiting) / 1e9};
        std::fclose(file);
    }
    return schedule;
}

void BM_Load(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QString path = workingCopyOf(count, dir);
    // Comes after the working copy is made, so that generating and copying the library do not show
    // in the peak.
    resetPeakMemory();
    qsizetype loaded = 0;
    qint64 text = 0;
    ThreadSchedule main;
    for (auto _ : state) {
        // The kernel's figures are totals for the thread's whole life, so only the difference
        // between the two samples belongs to this load.
        const ThreadSchedule before = threadSchedule();
        QYDataCenter store(path);
        loaded = store.snippets().size();
        const ThreadSchedule after = threadSchedule();
        main.running += after.running - before.running;
        main.waiting += after.waiting - before.waiting;
        // Work still running after the load, and the text count, are kept out of the time. The
        // store itself is destroyed after timing resumes, so its teardown is in the wall time but
        // not in the two main_ counters.
        state.PauseTiming();
        settle(store);
        text = textBytes(store.snippets());
        state.ResumeTiming();
    }
    // Where the main thread's wall time went. On a busy machine "waiting" (runnable, no CPU free)
    // is most of it; the CPU column counts every thread of the process.
    state.counters["main_running_s"] = benchmark::Counter(main.running, benchmark::Counter::kAvgIterations);
    // kAvgIterations divides the sum by the number of iterations, so the counter reads as seconds
    // per load.
    state.counters["main_waiting_for_cpu_s"] =
        benchmark::Counter(main.waiting, benchmark::Counter::kAvgIterations);
    // Holds the count from the last iteration only.
    if (loaded != count)
        state.SkipWithError("the library did not load whole");
    // This is the highest point over all iterations, including the untimed settling and text
    // count, not a sum or an average.
    const double peak = peakMemoryMegabytes();
    state.counters["peak_MB"] = peak;
    state.counters["text_MB"] = double(text) / (1024.0 * 1024.0);
    // Peak memory of the load over the text it holds.
    state.counters["peak_per_text"] = text ? peak / (double(text) / (1024.0 * 1024.0)) : 0.0;
}

// One whole atomic write of the package into a new place, in seconds: what BM_FullSave measures.
double fullSaveSeconds(int count) {
    QTemporaryDir dir;
    FileWrapper::Ptr tree = FileWrapper::readFromPath(libraryOf(count), FileWrapper::ReadImmediately);
    // Started once the package is in memory, so reading it is not part of the figure. A failure
    // returns 0, which the caller takes as a sign to leave its percentage out.
    QElapsedTimer timer;
    timer.start();
    if (!tree ||
        !tree->writeToPath(dir.filePath(QStringLiteral("main.quillerylibrary")), FileWrapper::Atomic))
        return 0;
    return double(timer.nsecsElapsed()) / 1e9;
}

// Times single saves on a store that stays open, each after one title change. Opening, the first
// save and the settling after each edit are all done outside the timed part.
void BM_SaveAfterOneEdit(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QString path = workingCopyOf(count, dir);
    QYDataCenter store(path);
    store.enqueueWriteOperationRegardless(); // the first save makes every file ours to link
    settle(store);
    const QList<QYSnippet::Ptr> snippets = store.snippets();
    // Opening the store and its first full save use memory of their own, so the peak is counted
    // from here.
    resetPeakMemory();
    int edit = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Goes through the snippets in order and wraps around at the end, so the ten iterations
        // change ten different files even in the smallest library.
        const QYSnippet::Ptr snippet = snippets.at(edit++ % snippets.size());
        // The added dot makes the title differ from the saved one each time, leaving the save
        // something to write.
        snippet->setTitle(snippet->title() + QLatin1Char('.'));
        store.setSnippetsUpdated({snippet});
        // Work set off by the edit has to finish here, or it would run into the timed save.
        settle(store);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // Called directly so that the measurement does not include the delay of the store's timer.
        // The wait after it makes the time cover the whole save, not just its start.
        store.timerFireMethod();
        store.waitUntilAllOperationsAreFinished();
        // Summed separately for the percentage below: ten saves taking 0.5 s together against a
        // full save of 2 s give 100 * 0.5 / 10 / 2 = 2.5.
        seconds += double(timer.nsecsElapsed()) / 1e9;
    }
    if (!store.saveError().isNull() || store.needsWrite())
        state.SkipWithError("a save failed");
    // Read before fullSaveSeconds runs, since that loads the whole package into memory and would
    // raise the peak.
    state.counters["peak_MB"] = peakMemoryMegabytes();
    // The one-edit save as a share of a whole save of the same library, measured once here.
    if (const double full = fullSaveSeconds(count); full > 0 && edit > 0)
        state.counters["pct_of_full_save"] = 100.0 * seconds / edit / full;
}

void BM_FullSave(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir dir;
    FileWrapper::Ptr tree = FileWrapper::readFromPath(libraryOf(count), FileWrapper::ReadImmediately);
    // Each iteration writes to the same path, so from the second one on the save also replaces the
    // package left by the one before.
    const QString path = dir.filePath(QStringLiteral("main.quillerylibrary"));
    // A reset lowers the peak to what is resident now, not to zero. The tree is already loaded and
    // stays in memory, so it is part of the figure.
    resetPeakMemory();
    for (auto _ : state) {
        // Nothing to link from: every file is written and synced.
        platform::Error error;
        if (!tree->writeToPath(path, FileWrapper::Atomic, QString(), &error))
            state.SkipWithError(qPrintable(error.localizedDescription()));
    }
    state.counters["peak_MB"] = peakMemoryMegabytes();
}

// Wall time is the measure because a save or load spends much of its time on other threads or
// blocked on the disk, which the main thread's CPU time would miss.
void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The iteration count is fixed for each benchmark. Otherwise the framework would call the function
// again with growing counts and repeat the costly setup every time.
BENCHMARK(BM_Load)->Apply(sizes)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_SaveAfterOneEdit)->Apply(sizes)->Iterations(10);
BENCHMARK(BM_FullSave)->Apply(sizes)->Iterations(2);


// ===== Modes for the crash-consistency driver (tools/store-kill) =====

// Opens the package, makes one save's worth of changes (a snippet edited, one removed, one added,
// the tag list changed) and saves once.
int editAndSave(const QString& path) {
    QYDataCenter store(path);
    // The list is a copy, so index 1 still means the same snippet after the store has changed.
    const QList<QYSnippet::Ptr> snippets = store.snippets();
    // The code 2 sets a package too small for these edits apart from a failed save, which returns
    // 1.
    if (snippets.size() < 2)
        return 2;
    snippets.at(0)->setTitle(snippets.at(0)->title() + QStringLiteral(" (edited)"));
    store.setSnippetsUpdated({snippets.at(0)});
    store.removeSnippetsFromArray({snippets.at(1)});
    // The generator does not use the kind 0xADD, so this UUID differs from those of all generated
    // snippets.
    store.addSnippet(std::make_shared<QYSnippet>(
        QStringLiteral("added"), fixedUUID(0xADD, 1), QYCategoryNode::UncategorizedUUID, QStringList(),
        QString(), QString(), QString(), QList<QYSnippetPart::Ptr>(), false, dateFor(1), dateFor(2)));
    // Drops the first tag; on an empty list mid(1) simply returns an empty list.
    store.setTags(store.tags().mid(1));
    // Requested only after all the changes are in, so that one save carries them together.
    store.enqueueWriteOperationIfNeeded();
    settle(store);
    return store.saveError().isNull() && !store.needsWrite() ? 0 : 1;
}

// Opens the package as the program does (which finishes or drops an interrupted save).
int openOnly(const QString& path) {
    QYDataCenter store(path);
    // The cast matches %lld whatever type size() returns on the platform.
    std::printf("%lld snippets\n", static_cast<long long>(store.snippets().size()));
    settle(store);
    // Checked after settling; a store that ends up without its package gives exit code 1.
    return store.holdsPackageWrapper() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Declared before the application object so that it is destroyed after it, and set up first so
    // that the application starts with the temporary home already in place.
    QTemporaryDir home;
    benchmain::useTemporaryHome(home);
    QCoreApplication app(argc, argv);
    // This mode writes straight to the given path, without the marker or the shared folder.
    // bench_launch runs it and treats a nonzero exit as having no library. A count that is not a
    // number reads as 0 and gives a package without snippets.
    if (argc == 4 && QByteArray(argv[1]) == "--generate")
        return generateLibrary(QByteArray(argv[2]).toInt(), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    if (argc == 3 && QByteArray(argv[1]) == "--edit-and-save")
        return editAndSave(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--open")
        return openOnly(QString::fromLocal8Bit(argv[2]));
    // A mode name with the wrong number of arguments also ends up here, where it is passed on as a
    // benchmark option.
    return benchmain::runRegisteredBenchmarks(argc, argv);
}
