// The page server's figures: web_measure runs vornal served to viewers and to a browser and
// prints its own table; measure takes the figures from it and sets the goals itself.
#include "measure_runs.h"

#include <string>

namespace {
std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}
} // namespace

const std::map<std::string, std::string>& web_figures() {
    static kept<std::map<std::string, std::string>> k;
    return keep(k, [] {
        std::string program = measure.bin + "/web_measure";
        if (!on_path(program))
            throw left_out(program + " is missing (built with the tests): the page server's rows "
                                     "left out");
        note("the page server: vornal at 40000 Hz on loud noise, " +
             std::to_string(measure.seconds) +
             " s without viewers and with 20 and a stuck one, then half as long in chromium");
        run_how how{{program, std::to_string(measure.seconds)}};
        how.null_input = true;
        how.timeout_seconds = 3 * measure.seconds + 180;
        timed t = run_timed(how);
        checked(t, "web_measure");
        // "| what | figure | goal |", the heading's and the rule's lines among them.
        std::map<std::string, std::string> figures;
        for (size_t at = 0; at < t.out.size();) {
            size_t nl = t.out.find('\n', at);
            std::string line =
                t.out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            at = nl == std::string::npos ? t.out.size() : nl + 1;
            size_t first = line.find('|'), second = line.find('|', first + 1),
                   third = line.find('|', second + 1);
            if (first != 0 || third == std::string::npos) continue;
            figures[trimmed(line.substr(1, second - 1))] =
                trimmed(line.substr(second + 1, third - second - 1));
        }
        if (figures.find("pace, 20 viewers reading and one stuck") == figures.end())
            throw run_failed("web_measure printed no figures: " + t.out + t.err);
        return figures;
    });
}
