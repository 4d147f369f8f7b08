#include "screen/font_loader.h"

#include "platform/files.h"
#include "platform/video.h"

void load_font_file() {
    FontTable table;
    RecordFile file;
    assign_file(file, "broadway.fnt");
    // The file is only read, but it is opened for reading and writing, so a
    // read-only font file in the current folder is refused. The program's own
    // copy, beside it or installed, is opened for reading.
    reset_program_file(file, kAccessReadWrite);
    read_record(file, &table, sizeof table);
    close_file(file);
    upload_font(table, 0);
}

void upload_font(FontTable table, uint8_t block) {
    const FarAddress shapes = far_address(&table);
    Registers regs{};
    regs.ax = 0x1100;
    regs.bx = static_cast<uint16_t>(16 << 8 | block);
    regs.cx = 128;
    regs.dx = 0;
    regs.es = shapes.segment;
    regs.bp = shapes.offset;
    intr(0x10, regs);
}
