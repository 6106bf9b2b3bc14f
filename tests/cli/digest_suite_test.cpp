// The exactness guard: the run digest of every public test ROM over a few
// hundred frames, against tests/roms/digests.tsv. Work on speed must leave
// every one of these unchanged; skipped when the ROM folder is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "apu/apu.h"
#include "cli/headless_host.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

struct DigestCase {
    std::string rom;  // relative to the shared ROM folder
    uint64_t frames;
    std::string input;  // controller script beside the table, or "-"
    std::string digest;
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.rom; }

std::vector<DigestCase> read_table() {
    std::vector<DigestCase> rows;
    for (const auto& fields : fixtures::read_table_rows(CORVANE_ROM_DIGESTS)) {
        if (fields.size() != 4) {
            rows.push_back({"malformed row: " + fields[0], 0, "-", ""});
            continue;
        }
        rows.push_back({fields[0], std::stoull(fields[1]), fields[2], fields[3]});
    }
    return rows;
}

const std::vector<DigestCase>& table() {
    static const std::vector<DigestCase> rows = read_table();
    return rows;
}

class DigestSuite : public ::testing::TestWithParam<DigestCase> {
protected:
    void SetUp() override {
        headless_quiet = true;
        // The DMC's bit clock runs on across a load, as across a reset; each
        // recorded run started from power-on in a process of its own.
        apu_dmc.accumulator = 0;
    }
    void TearDown() override { headless_quiet = false; }
};

TEST_P(DigestSuite, OutputIsUnchanged) {
    const DigestCase& c = GetParam();
    ASSERT_GT(c.frames, 0u) << c.rom;
    if (!fs::is_directory(CORVANE_SHARED_ROMS)) GTEST_SKIP() << "no ROM folder at " << CORVANE_SHARED_ROMS;
    const std::string path = (fs::path(CORVANE_SHARED_ROMS) / c.rom).string();
    ASSERT_TRUE(fs::exists(path)) << path;
    RunOptions options;
    options.frames = c.frames;
    options.digest = true;
    if (c.input != "-") options.input = (fs::path(CORVANE_ROM_DIGESTS).parent_path() / c.input).string();
    std::ostringstream out;
    ASSERT_EQ(cli_run(path, options, out), 0);
    EXPECT_EQ(out.str(), "digest: " + c.digest + "\n")
        << "pictures, sound or CPU state differ from the recorded run";
}

std::string case_name(const ::testing::TestParamInfo<DigestCase>& info) {
    return fixtures::rom_case_name(info.param.rom, info.index);
}

INSTANTIATE_TEST_SUITE_P(Table, DigestSuite, ::testing::ValuesIn(table()), case_name);

}  // namespace
