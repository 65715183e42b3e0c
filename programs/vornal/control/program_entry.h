// vornal's entry: banner, board definition, first defaults, then the dialogue for ever.
#pragma once

[[noreturn]] void program_entry();
