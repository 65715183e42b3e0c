/*
 * Picks a grid spacing from a falling table of sample rates.
 */
#include "control/dialogue.h"

int16_t default_grid_spacing(double actual_sample_rate) {
    struct step {
        double above;
        int16_t spacing;
    };
    static const step steps[] = {{20000, 2000}, {10000, 1000}, {5000, 500}, {2000, 200},
                                 {1000, 100},   {500, 50},     {200, 20}};
    // The first match wins, so order matters; exactly 5000 is not above 5000 and gives 200.
    for (const step& s : steps)
        if (actual_sample_rate > s.above) return s.spacing;
    return 10;
}
