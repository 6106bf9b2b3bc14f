// The runner's info listing names the board family of each of these boards.
#include <gtest/gtest.h>

#include <string>

#include "mappers/mapper.h"
#include "support/fixtures.h"

namespace {

TEST(CliInfo, NamesTheBoardFamily) {
    fixtures::TempDir dir;
    for (int number : {9, 10, 21, 22, 23, 25, 32, 64, 65, 76}) {
        SCOPED_TRACE(number);
        const MapperRow* row = mapper_find(number);
        ASSERT_EQ(row->number, number);
        ASSERT_NE(std::string(row->family), "");
        const std::string path = dir.file("m" + std::to_string(number) + ".nes");
        fixtures::write_file(path, fixtures::ines_image(8, 4, static_cast<uint8_t>((number & 0x0F) << 4),
                                                        static_cast<uint8_t>(number & 0xF0)));
        const fixtures::CliResult r = fixtures::run_cli("info " + path);
        EXPECT_EQ(r.status, 0);
        const std::string first = "Mapper\t\t" + std::to_string(number) + " (" + row->family + ")\n";
        EXPECT_EQ(r.out.substr(0, first.size()), first);
    }
}

}  // namespace
