// The runner's info listing names the board family of every board in the
// mapper table.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/commands.h"
#include "mappers/mapper.h"
#include "support/fixtures.h"

namespace {

TEST(CliInfo, NamesTheBoardFamilyOfEveryBoard) {
    fixtures::TempDir dir;
    for (const MapperRow* row = mapper_table; row->number != -1; ++row) {
        const int number = row->number;
        SCOPED_TRACE(number);
        ASSERT_NE(row->family, nullptr);
        ASSERT_NE(std::string(row->family), "");
        const std::string path = dir.file("m" + std::to_string(number) + ".nes");
        fixtures::write_file(path, fixtures::ines_image(8, 4, static_cast<uint8_t>((number & 0x0F) << 4),
                                                        static_cast<uint8_t>(number & 0xF0)));
        std::ostringstream out;
        ASSERT_EQ(cli_info(path, out), 0);
        const std::string first = "Mapper\t\t" + std::to_string(number) + " (" + row->family + ")\n";
        EXPECT_EQ(out.str().substr(0, first.size()), first);
    }
    // And the runner itself prints it.
    const std::string path = dir.file("m4.nes");
    const fixtures::CliResult r = fixtures::run_cli("info " + path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 9), "Mapper\t\t4");
}

}  // namespace
