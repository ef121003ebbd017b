#include "fuzz/harness/FuzzHarnesses.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <ostream>

namespace fuzzharness {
void PrintTo(const Target& target, std::ostream* out) {
    *out << target.name;
}
} // namespace fuzzharness

// Every input saved under tests/fixtures/fuzz/<target>/ (each one a crash or a failed property
// that the fuzzers found once) goes through its target's check again, so none comes back.
class FuzzReplay : public ::testing::TestWithParam<fuzzharness::Target> {};

TEST_P(FuzzReplay, SavedInputsPass) {
    const fuzzharness::Target target = GetParam();
    const QDir folder(QStringLiteral(QUILLERY_FIXTURES_DIR "/fuzz/") + QLatin1String(target.name));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    EXPECT_FALSE(names.isEmpty()) << "no saved inputs in " << qPrintable(folder.path());
    for (const QString& name : names) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
        EXPECT_EQ(target.check(file.readAll()), QString()) << qPrintable(name);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(fuzzharness::targets()),
                         [](const auto& info) { return std::string(info.param.name); });
