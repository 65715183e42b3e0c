#include "include_graph.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;

const std::vector<std::string> host_rooms = {
    "start", "console", "monitor/terminal", "monitor/window", "monitor/web",
    "monitor/record",
    "input", "terminal_modes", "run_end", "clock",
};

namespace {
struct source {
    std::string path; // from the root: "host/console/keys.cpp"
    std::vector<std::string> includes;
};

std::vector<source> sources_under(const fs::path& root, const std::string& top) {
    std::vector<source> found;
    if (!fs::is_directory(root / top)) return found;
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
        std::string ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        source s{fs::relative(entry.path(), root).generic_string(), {}};
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, include)) s.includes.push_back(m[1]);
        found.push_back(s);
    }
    return found;
}

// Where an include of a file lands, from the root, or "" when it is none of the tree's: the
// including file's own folder first, then the include folders of its layer.
std::string resolve(const fs::path& root, const std::string& from, const std::string& name,
                    const std::vector<std::string>& folders) {
    std::string own = (fs::path(from).parent_path() / name).lexically_normal().generic_string();
    if (fs::exists(root / own)) return own;
    for (const std::string& f : folders)
        if (fs::exists(root / f / name)) return (fs::path(f) / name).lexically_normal().generic_string();
    return "";
}

// The room of a host file, as its index in host_rooms; -1 for a file in no room.
int room_of(const std::string& path) {
    int best = -1;
    size_t best_length = 0;
    for (size_t i = 0; i < host_rooms.size(); ++i) {
        std::string prefix = "host/" + host_rooms[i] + "/";
        if (path.compare(0, prefix.size(), prefix) == 0 && prefix.size() > best_length) {
            best = int(i);
            best_length = prefix.size();
        }
    }
    return best;
}

std::string module_of(const std::string& path) { return fs::path(path).replace_extension().generic_string(); }
} // namespace

std::vector<std::string> layering_faults(const std::string& root_text) {
    fs::path root(root_text);
    std::vector<std::string> faults;
    // What each layer may name besides its own folder, as its build gives it.
    const std::vector<std::string> everything = {"host", "machine", "programs", "."};

    for (const source& s : sources_under(root, "machine"))
        for (const std::string& name : s.includes) {
            if (!resolve(root, s.path, name, {"machine"}).empty()) continue;
            std::string elsewhere = resolve(root, s.path, name, everything);
            if (!elsewhere.empty())
                faults.push_back(s.path + " includes " + name + ": the machine names " + elsewhere);
        }

    // A program names its own folders, the machine and the host's one entry: never another
    // program's files (the demonstration screen is drawn with vornal's graphics library).
    struct program_rule {
        std::string folder;
        std::vector<std::string> roots; // its include folders of its own
        std::vector<std::string> may;   // where what it names may lie
    };
    const program_rule rules[] = {
        {"programs/vornal", {"programs/vornal"}, {"programs/vornal/"}},
        {"programs/avgspec", {"programs/avgspec"}, {"programs/avgspec/"}},
        {"programs/intel", {"programs/intel"}, {"programs/intel/"}},
        {"programs/ega_demo", {"programs/vornal"}, {"programs/ega_demo/", "programs/vornal/ega/"}},
    };
    for (const program_rule& rule : rules)
        for (const source& s : sources_under(root, rule.folder)) {
            std::vector<std::string> folders = rule.roots;
            folders.insert(folders.end(), {"machine", "host/start/entry"});
            std::vector<std::string> may = rule.may;
            may.insert(may.end(), {"machine/", "host/start/entry/"});
            for (const std::string& name : s.includes) {
                std::string to = resolve(root, s.path, name, folders);
                if (to.empty()) to = resolve(root, s.path, name, everything);
                if (to.empty()) continue;
                bool fine = std::any_of(may.begin(), may.end(), [&](const std::string& m) {
                    return to.compare(0, m.size(), m) == 0;
                });
                if (!fine) faults.push_back(s.path + " includes " + name + ": a program names " + to);
            }
        }

    std::map<std::string, std::set<std::string>> arrows; // module to module, inside the host
    for (const source& s : sources_under(root, "host")) {
        int from = room_of(s.path);
        if (from < 0) faults.push_back(s.path + " lies in none of the host's rooms");
        for (const std::string& name : s.includes) {
            std::string to_path = resolve(root, s.path, name, {"host", "machine"});
            if (to_path.empty()) {
                std::string elsewhere = resolve(root, s.path, name, everything);
                if (!elsewhere.empty())
                    faults.push_back(s.path + " includes " + name + ": the host names " + elsewhere);
                continue;
            }
            if (to_path.compare(0, 5, "host/") != 0) continue; // the machine, below the host
            int to = room_of(to_path);
            if (from >= 0 && to >= 0 && to < from)
                faults.push_back(s.path + " includes " + name + ": up from " + host_rooms[from] +
                                 " to " + host_rooms[to]);
            if (module_of(to_path) != module_of(s.path))
                arrows[module_of(s.path)].insert(module_of(to_path));
        }
    }

    // A circle of includes between modules (a header and its source count as one).
    std::map<std::string, int> state; // 0 new, 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& m) {
        state[m] = 1;
        path.push_back(m);
        for (const std::string& next : arrows[m]) {
            if (state[next] == 1) {
                std::string circle;
                for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it)
                    circle += *it + " -> ";
                faults.push_back("a circle: " + circle + next);
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        path.pop_back();
        state[m] = 2;
    };
    for (const auto& [m, ignored] : arrows)
        if (state[m] == 0) visit(m);
    return faults;
}
