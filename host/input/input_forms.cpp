// The board's input forms, in the order every listing gives them.
#include "input/input_forms.h"

#include <algorithm>
#include <cstring>

// Keeps the input forms as data and derives the text shown to users from them, so the strings
// follow the table without edits of their own. Row order matters: the summing note comes after a
// generator whose next row is not one, so generators must stay adjacent to get a single note. The
// two string builders only read the table, and print_wrapped lays out whatever text it is given.
const input_form input_forms[] = {
    {"demo", "the demonstration mix (the default)"},
    {"tone:FREQ[:AMPL]", "a sine of FREQ Hz, AMPL of full scale (0.5)", true},
    {"noise[:AMPL]", "white noise (0.1)", true},
    {"sweep:FROM:TO:SECONDS[:AMPL]",
     "a sine gliding from FROM to TO Hz in SECONDS, over and over (0.5)", true},
    {"file:PATH", "a sound file, any that libsndfile reads (or FILE alone on the command line)"},
    {"capture", "the sound server's default source"},
    {"capture:NAME", "a source by name, from the list of the sound server's sources"},
    {"capture:@DEFAULT_MONITOR@", "what is playing: the default sink's monitor", false, true},
    {"capture:alsa:DEVICE", "an ALSA device, with no sound server"},
    {"capture:jack[:PORT[,PORT...]]",
     "a JACK client: its port \"in\" connected to the physical capture ports, or to the "
     "output ports named (mixed to mono)"},
    {"raw:PATH:RATE[:CHANNELS[:FORMAT]]",
     "raw samples from a FIFO, a pipe or a character device: FORMAT s16le (the default), "
     "s32le, f32le or u8, CHANNELS 1 to 64 (1)"},
};
// Counted here because the header declares the array without a bound, so sizeof works only beside
// the definition.
const int input_form_count = int(sizeof input_forms / sizeof input_forms[0]);

std::string input_forms_in_short(const char* last_join, bool mark_sums) {
    // Examples at the table's end are stepped over, so that last_join precedes the last form
    // actually printed.
    int last = input_form_count - 1;
    while (last > 0 && input_forms[last].example) --last;
    std::string text;
    for (int k = 0; k <= last; ++k) {
        const input_form& f = input_forms[k];
        if (f.example) continue;
        if (k) text += k == last ? last_join : ", ";
        text += f.form;
        // Testing k == last first keeps k + 1 inside the table.
        bool last_generator = f.generator && (k == last || !input_forms[k + 1].generator);
        if (mark_sums && last_generator) text += " (summed with +)";
    }
    return text;
}

std::string input_generator_names() {
    std::string names;
    int count = 0, total = 0;
    // The total is needed beforehand to place " and ": with three generators, count 1 gives ", "
    // and count 2 gives " and ".
    for (int k = 0; k < input_form_count; ++k) total += input_forms[k].generator;
    for (int k = 0; k < input_form_count; ++k) {
        if (!input_forms[k].generator) continue;
        if (count) names += count + 1 == total ? " and " : ", ";
        // Cuts the form at its first ':' or '[', so "noise[:AMPL]" gives "noise".
        names.append(input_forms[k].form, std::strcspn(input_forms[k].form, ":["));
        ++count;
    }
    return names;
}

void print_wrapped(std::FILE* out, const std::string& text, int at, int indent, int width) {
    int column = at;
    bool line_start = true;
    for (size_t from = 0; from < text.size();) {
        size_t end = std::min(text.find(' ', from), text.size());
        int word = int(end - from);
        // A word may end exactly at width; one too long for any line is printed whole on its own.
        if (!line_start && column + 1 + word > width) {
            std::fprintf(out, "\n%*s", indent, "");
            column = indent;
            line_start = true;
        }
        if (!line_start) {
            std::fputc(' ', out);
            ++column;
        }
        std::fwrite(text.data() + from, 1, word, out);
        column += word;
        line_start = false;
        // After the last word this passes the text's size, which ends the loop.
        from = end + 1;
    }
    std::fputc('\n', out);
}
