// zarnreq-web: the program on a web page. The page (page/page.js) has put
// broadway.fnt in the current folder of the in-memory file system, where the
// program looks for it first; zarn.req is written there too.
#include "app/main_sequence.h"
#include "platform/pc/vga.h"
#include "platform/web/web_host.h"

int main() {
    web::start_host();
    pc::set_mode3();
    run_program();
}
