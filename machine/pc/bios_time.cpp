// INT 1Ah, AH=00h: the BIOS tick count since local midnight, from the host clock. The BIOS
// day has 1573040 ticks (1800B0h), about 18.2 a second.
#include "pc/bios.h"

#include <ctime>

uint32_t bios_read_ticks() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                     double(now.tv_nsec) / 1e9;
    // A leap second or a clock change must not give a count of the next day.
    uint32_t ticks = uint32_t(seconds * (1573040.0 / 86400.0));
    return ticks < 1573040 ? ticks : 1573039;
}
