// The table of options and the table of input forms against what the user reads: the help,
// --list-inputs, the message for a setting that is no input, the manual pages and the README.
// A failure names the row that the text has lost or never had.
#include "install_support.h"
#include "program_run.h"
#include "run_folder.h"
#include "input/input_forms.h"
#include "start/options.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <span>
#include <sstream>
#include <vector>

namespace {
// The table as a span, so that the loops below are bounded by the table's own count.
std::span<const program_option> options() {
    return {program_options, size_t(program_option_count)};
}
std::span<const input_form> forms() { return {input_forms, size_t(input_form_count)}; }

std::string long_option(const program_option& o) { return std::string("--") + o.name; }

// Whether text holds word with no letter, digit, '-', '_' or ':' straight after it.
bool has_word(const std::string& text, const std::string& word) {
    // Goes on past a match that runs into a longer word: looking for --input in "--input-x
    // --input=y", the first match is followed by '-' and passed over, the second by '=' and
    // counts. What stands before the word is not looked at.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        // A word that ends the text counts: a space stands in for the missing character.
        char next = at + word.size() < text.size() ? text[at + word.size()] : ' ';
        // The cast matters for bytes above 127, for which isalnum on a negative char is undefined.
        if (!std::isalnum(static_cast<unsigned char>(next)) && next != '-' && next != '_' &&
            next != ':')
            return true;
    }
    return false;
}

program_result run_vornal(std::vector<std::string> args) {
    scratch_folder scratch;
    program_run run{built_program("vornal")};
    run.args = std::move(args);
    // The socket named here is one that nothing in the new scratch folder has made, so the run
    // does not reach a sound server of the machine.
    run.env = {{"PULSE_SERVER", "unix:" + (scratch / "no-server")}};
    run.input = "";
    return run_built_program(scratch.path(), run);
}

TEST(OptionTable, TheHelpFitsIn80ColumnsAndNamesEveryRow) {
    scratch_folder scratch;
    for (const char* name : {"vornal", "avgspec", "intel"}) {
        SCOPED_TRACE(name);
        program_run run{built_program(name)};
        run.args = {"--help"};
        program_result r = run_built_program(scratch.path(), run);
        // Stops the test at the first program whose help fails, since the checks below would only
        // repeat that failure for each row.
        ASSERT_EQ(r.status, 0) << describe(r);
        std::istringstream lines(r.out);
        // The size is in bytes, so a character of several bytes counts as more than one column.
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 80u) << line;
        bool loader = std::string(name) == "intel";
        for (const program_option& o : options()) {
            // The loader's help is not held to the options, only to the variables and the input
            // forms.
            if (!loader) {
                EXPECT_TRUE(has_word(r.out, long_option(o))) << "no row " << o.name;
            }
            if (o.variable) {
                // An equality, so it fails both ways: the loader's help must name the variables of
                // the rows marked for it and must not name those of the others. The analysers'
                // help must name them all.
                EXPECT_EQ(has_word(r.out, o.variable), !loader || o.loader) << o.variable;
            }
        }
        for (const input_form& f : forms()) {
            // Rows with an example are not looked for in the help; the listing below must still
            // have them.
            if (!f.example) {
                EXPECT_TRUE(has_word(r.out, f.form)) << "no form " << f.form;
            }
        }
    }
}

TEST(OptionTable, ListInputsAndTheWrongInputsMessageGiveEveryForm) {
    program_result list = run_vornal({"--list-inputs"});
    program_result wrong = run_vornal({"--input=fog", "--display=none"});
    EXPECT_EQ(wrong.status, 2);
    // rfind from position 0 equals 0 only when the message starts with this text.
    EXPECT_EQ(wrong.err.rfind("vornal: --input: 'fog' is not an input; expected demo, ", 0), 0u)
        << wrong.err;
    // Reading stops at the first empty line, so the width limit covers the first block of the
    // listing.
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line) && !line.empty();)
        EXPECT_LE(line.size(), 80u) << line;
    for (const input_form& f : forms()) {
        size_t at = list.out.find("\n  " + std::string(f.form));
        // The newline and two spaces are 3 characters, so for "demo" found at 10 the character
        // after it is at 10 + 3 + 4 = 17. A form that is not found gives 0, which fails the check
        // below without indexing from npos.
        char after = at == std::string::npos ? 0 : list.out[at + 3 + std::strlen(f.form)];
        EXPECT_TRUE(after == ' ' || after == '\n')
            << "--list-inputs has no line for " << f.form << "\n"
            << list.out;
        if (!f.example) {
            EXPECT_TRUE(has_word(wrong.err, f.form)) << f.form;
        }
    }
}

// A flag of the table takes no value and sets its variable to 1, a setting needs one.
TEST(OptionTable, FlagsTakeNoValue) {
    for (const program_option& o : options()) {
        // Leaves the rows without a value, apart from help and version.
        if (o.value || o.does == option_does::help || o.does == option_does::version) continue;
        SCOPED_TRACE(o.name);
        program_result r = run_vornal({long_option(o) + "=x"});
        EXPECT_EQ(r.status, 2);
        // The whole error output is compared, so a second line would fail too.
        EXPECT_EQ(r.err, "vornal: option '" + long_option(o) +
                             "' takes no value (vornal --help lists the options)\n");
    }
}

// A page as mandoc renders it, one paragraph a line, its bold and underlining taken out.
std::string rendered(const std::string& page) {
    std::string path = std::string(VORNAL_SOURCE_DIR) + "/packaging/man/" + page;
    // The great width keeps a paragraph on one line, so that no searched text is split by a line
    // break.
    command_result r = run_command("mandoc -T ascii -O width=1000 '" + path + "' 2>&1");
    std::string plain;
    for (char c : r.out)
        if (c == '\b') {
            // mandoc overstrikes: bold N is N, backspace, N, and an underlined one is _,
            // backspace, N. Dropping the character before each backspace leaves a single N in both
            // cases. The check is needed because pop_back on an empty string is undefined.
            if (!plain.empty()) plain.pop_back();
        } else {
            plain += c;
        }
    return plain;
}

// One section of a rendered page, from its heading to the next.
std::string section(const std::string& text, const std::string& heading) {
    // The newlines on both sides make the heading a whole line, so the same word within a sentence
    // does not match.
    size_t from = text.find("\n" + heading + "\n");
    if (from == std::string::npos) return "";
    from += heading.size() + 2;
    // Walks from newline to newline while the next line is indented or empty; a line starting in
    // the first column is the next heading. In "\nOPTIONS\n     -x\nEXIT\n" from becomes 9 and to
    // stops at 16, before EXIT, which gives "     -x". With no later heading the section runs to
    // the end of the text.
    size_t to = from;
    while ((to = text.find('\n', to)) != std::string::npos && to + 1 < text.size() &&
           (text[to + 1] == ' ' || text[to + 1] == '\n'))
        ++to;
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The items of a section's list: each tag (a line at the list's indent) and its text.
std::map<std::string, std::string> items(const std::string& text) {
    std::map<std::string, std::string> found;
    std::istringstream lines(text);
    // Null until the first tag, so lines before it are dropped. The pointer stays good while tags
    // are added, because a std::map does not move its values on insertion.
    std::string* body = nullptr;
    for (std::string line; std::getline(lines, line);) {
        // Exactly five spaces make a tag; deeper lines are the text of the item before.
        bool tag = line.size() > 5 && line.compare(0, 5, "     ") == 0 && line[5] != ' ';
        if (tag) {
            // A short tag shares its line with the text.
            std::string rest = line.substr(5);
            // Two spaces part a tag from its text: "-x, --name  Text" gives the tag "-x, --name".
            // Without a gap the whole line is the tag. A tag met twice gathers both texts in one
            // item.
            size_t gap = rest.find("  ");
            body = &found[rest.substr(0, gap)];
            if (gap != std::string::npos) *body += rest.substr(gap);
        } else if (body) {
            *body += line + "\n";
        }
    }
    return found;
}

// A file that cannot be opened gives an empty text, which then fails the searches made in it.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(OptionTable, TheManualPagesAndTheReadmeHaveEveryRow) {
    if (run_command("command -v mandoc").status != 0) GTEST_SKIP() << "mandoc is not installed";
    const std::string row = " (a row of program_options, host/start/options.cpp)";
    const std::string form_row = " (a row of input_forms, host/input/input_forms.cpp)";

    std::string vornal = rendered("vornal.1");
    std::map<std::string, std::string> vornal_options = items(section(vornal, "OPTIONS"));
    std::map<std::string, std::string> vornal_environment = items(section(vornal, "ENVIRONMENT"));
    ASSERT_FALSE(vornal_options.empty()) << vornal;
    for (const program_option& o : options()) {
        // The tag as the page writes it: "-x, --name" for a row with a letter, otherwise "--name".
        // A row that takes a value is matched by its start up to '=', since the page goes on with
        // a name for the value; a flag must match whole.
        std::string tag = (o.letter ? std::string("-") + o.letter + ", " : "") + long_option(o);
        auto item = vornal_options.end();
        for (auto i = vornal_options.begin(); i != vornal_options.end(); ++i)
            if (o.value ? i->first.rfind(tag + "=", 0) == 0 : i->first == tag) item = i;
        if (item == vornal_options.end()) {
            ADD_FAILURE() << "vornal.1, OPTIONS: no item " << tag << (o.value ? "=" : "") << row;
            continue;
        }
        if (!o.variable) continue;
        EXPECT_NE(item->second.find(std::string("(") + o.variable + ")"), std::string::npos)
            << "vornal.1, OPTIONS: the item " << item->first << " names no " << o.variable << row;
        EXPECT_TRUE(vornal_environment.count(o.variable))
            << "vornal.1, ENVIRONMENT: no item " << o.variable << row;
    }
    // And no option that the table has lost.
    for (const auto& [tag, body] : vornal_options) {
        // A plain paragraph at the list's indent becomes an item as well; it is no option and is
        // passed over.
        if (tag[0] != '-') continue;
        bool known = false;
        for (const program_option& o : options())
            known |= has_word(tag, long_option(o));
        EXPECT_TRUE(known) << "vornal.1, OPTIONS: " << tag << " is no row of program_options";
    }
    // A missing item gives an empty text here, so each form is then reported as lost.
    std::string input = vornal_environment["DSPBOARD_INPUT"];
    for (const input_form& f : forms())
        EXPECT_TRUE(has_word(input, f.form))
            << "vornal.1, ENVIRONMENT, DSPBOARD_INPUT: no " << f.form << form_row;

    // avgspec's page lists vornal's options and settings by name; the loader's its settings.
    std::string avgspec = rendered("avgspec.1");
    std::string avgspec_options = section(avgspec, "OPTIONS");
    std::string avgspec_environment = section(avgspec, "ENVIRONMENT");
    std::string intel_environment = section(rendered("intel.1"), "ENVIRONMENT");
    for (const program_option& o : options()) {
        EXPECT_TRUE(has_word(avgspec_options, long_option(o)))
            << "avgspec.1, OPTIONS: no " << long_option(o) << row;
        if (!o.variable) continue;
        EXPECT_TRUE(has_word(avgspec_environment, o.variable))
            << "avgspec.1, ENVIRONMENT: no " << o.variable << row;
        // Checked both ways: a setting that the loader does not read must not stand in its page.
        EXPECT_EQ(has_word(intel_environment, o.variable), o.loader)
            << "intel.1, ENVIRONMENT: " << o.variable << (o.loader ? " missing" : " is not read")
            << row;
    }

    // The README's tables: every setting and every form.
    std::string readme = file_text(std::string(VORNAL_SOURCE_DIR) + "/README.md");
    // The search for the next heading starts one past this one, so as not to find it again. In the
    // last section find gives npos, and substr cuts the huge count to the end of the file.
    // Headings of a deeper level do not end a section.
    auto readme_section = [&](const std::string& heading) {
        size_t from = readme.find("\n## " + heading + "\n");
        if (from == std::string::npos) return std::string();
        return readme.substr(from, readme.find("\n## ", from + 1) - from);
    };
    std::string readme_options = readme_section("Options");
    std::string readme_inputs = readme_section("Inputs");
    for (const program_option& o : options()) {
        // Rows without a variable are not required in the README.
        if (!o.variable) continue;
        // Only the opening backtick is part of the word, as a value may follow the name before the
        // closing one.
        EXPECT_TRUE(has_word(readme_options, "`" + long_option(o)))
            << "README, Options: no " << long_option(o) << row;
        EXPECT_TRUE(has_word(readme_options, o.variable))
            << "README, Options: no " << o.variable << row;
    }
    for (const input_form& f : forms())
        EXPECT_TRUE(has_word(readme_inputs, std::string("`") + f.form + "`"))
            << "README, Inputs: no " << f.form << form_row;
}
} // namespace
