// vornal, the EGA bar-graph spectrum analyser.
#include "vornal/control/program_entry.h"
#include "pc/machine.h"

int main() {
    machine_start("vornal");
    program_entry();
}
