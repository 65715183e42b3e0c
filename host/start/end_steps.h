// The table of the run's end (host/run_end/run_end.h), given to the end at start.
#pragma once

void end_steps_set();
