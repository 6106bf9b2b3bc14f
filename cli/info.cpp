#include <cstdio>

#include "cli/commands.h"
#include "cli/headless_host.h"
#include "core/cart.h"
#include "core/seam.h"
#include "core/state.h"
#include "cpu/cpu.h"
#include "mappers/mapper.h"

bool cli_load(const std::string& rom) {
    host_image_path = rom;
    cpu_init_tables();
    headless_last_error.clear();
    if (emu_load(rom.c_str()) != 0) {
        // After the core's own report of an unsupported board, as the desktop
        // program shows its boxes.
        host_error_box("Unsupported file format.");
        return false;
    }
    return true;
}

int cli_info(const std::string& rom, std::ostream& out) {
    if (!cli_load(rom)) return 2;
    out << "Mapper\t\t" << int{mapper_number} << " (" << mapper_find(mapper_number)->family << ")\n"
        << "PRG ROM\t\t" << prg_count * 16 << "KB\n"
        << "CHR ROM\t\t" << chr_count * 8 << "KB\n"
        << "Mirroring\t" << (mirror_vertical ? "V" : "H") << "\n"
        << "SRAM\t\t" << (has_battery ? "Yes" : "No") << "\n"
        << "4 Screen\t" << (four_screen ? "Yes" : "No") << "\n"
        << "Trainer\t\t" << (has_trainer ? "Yes" : "No") << "\n";
    emu_finish();
    return 0;
}
