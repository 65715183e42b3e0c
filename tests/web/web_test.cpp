// The page server without a browser: its address, token, origin and key checks in process,
// and the built vornal served to plain sockets: the refusals, the viewers' limit, a port
// taken, keys from a script, and a viewer that stops reading.
#include <gtest/gtest.h>

#include "monitor/web/web_access.h"
#include "monitor/web/web_keys.h"
#include "pc/key_codes.h"
#include "program_run.h"
#include "run_folder.h"
#include "served_program.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// Checks the page server at two levels: the first tests call the address, token, origin and key
// functions directly with tables of cases, and the rest start the built program and talk to it
// over real sockets. A served test builds a run folder, starts the program, asserts that it is
// serving, and only then uses the port and token read from its link. Later steps rest on that
// assertion, as there is no link to connect to without it. Statuses, standard error, bytes
// received and resident memory are the evidence, so the server is judged from outside its process.
struct address_case {
    const char* text;
    bool good;
    const char* host;
    uint16_t port;
    bool loopback;
};

TEST(PageAccess, AddressesAreReadOrRefusedWithTheReason) {
    const address_case cases[] = {
        {"8080", true, "127.0.0.1", 8080, true},
        {"0", true, "127.0.0.1", 0, true},
        {"127.0.0.2:80", true, "127.0.0.2", 80, true},
        {"0.0.0.0:8080", true, "0.0.0.0", 8080, false},
        {"192.168.1.5:8080", true, "192.168.1.5", 8080, false},
        {"[::1]:8080", true, "::1", 8080, true},
        {"[::]:8080", true, "::", 8080, false},
        {"", false, "", 0, false},
        {"65536", false, "", 0, false},
        {"80a", false, "", 0, false},
        {"localhost:80", false, "", 0, false},
        {"::1:80", false, "", 0, false},
        {"1.2.3:80", false, "", 0, false},
        {"127.0.0.1:", false, "", 0, false},
    };
    for (const address_case& c : cases) {
        SCOPED_TRACE(c.text);
        serve_address a;
        std::string why;
        // A wrong verdict ends the whole test here, since the fields compared below mean something
        // only after a successful parse.
        ASSERT_EQ(serve_address_parse(c.text, a, why), c.good) << why;
        if (!c.good) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.loopback, c.loopback);
    }
}

TEST(PageAccess, TokensAreNewAndMatchOnlyWhole) {
    std::string one, two;
    ASSERT_TRUE(access_new_token(one));
    ASSERT_TRUE(access_new_token(two));
    EXPECT_EQ(one.size(), 32u);
    EXPECT_EQ(one.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(one, two);
    EXPECT_TRUE(access_token_matches(one, one.c_str(), one.size()));
    std::string changed = one;
    // Changes exactly one character whatever the token ends in: a final '0' becomes '1', and any
    // other digit becomes '0'. The length stays 32, so only a comparison that reaches the last
    // character can tell the two apart.
    changed.back() = changed.back() == '0' ? '1' : '0';
    // One digit wrong, one digit short, one digit too long, and empty: a match on a shared prefix
    // would let the second or third through.
    for (const std::string& other : {changed, one.substr(0, 31), one + "0", std::string()})
        EXPECT_FALSE(access_token_matches(one, other.c_str(), other.size())) << other;
    EXPECT_FALSE(access_token_matches(one, nullptr, 0));

    EXPECT_TRUE(access_origin_allowed(nullptr, "127.0.0.1:8080"));
    EXPECT_TRUE(access_origin_allowed("", "127.0.0.1:8080"));
    EXPECT_TRUE(access_origin_allowed("http://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_FALSE(access_origin_allowed("http://evil.example", "127.0.0.1:8080"));
    EXPECT_FALSE(access_origin_allowed("http://127.0.0.1:8081", "127.0.0.1:8080"));
    EXPECT_FALSE(access_origin_allowed("https://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_FALSE(access_origin_allowed("http://127.0.0.1:8080.evil", "127.0.0.1:8080"));
    EXPECT_FALSE(access_origin_allowed("http://127.0.0.1:8080", nullptr));
}

// A message is 'k', one digit for the modifiers held, then the key's name or character. The code
// is compared only for the pc kind; in the other rows its 0 just fills the column.
struct key_case {
    const char* message;
    page_key_kind kind;
    uint16_t code;
};

TEST(PageKeys, KeysMeanWhatTheWindowsMean) {
    // With 2, which is Ctrl, a letter gives its place in the alphabet, so d is 4 and z is 26, but
    // c gives the interrupt key, also as "k3C". With 6 the '@' comes through as itself. A
    // character outside ASCII, an unlisted name, a bad digit or a missing key gives none.
    const key_case cases[] = {
        {"k0a", page_key_kind::pc, 'a'},
        {"k1A", page_key_kind::pc, 'A'},
        {"k0 ", page_key_kind::pc, ' '},
        {"k0Enter", page_key_kind::pc, 13},
        {"k0Escape", page_key_kind::pc, 27},
        {"k0Backspace", page_key_kind::pc, 8},
        {"k0Tab", page_key_kind::pc, 9},
        {"k1Tab", page_key_kind::pc, key_extended | 0x0F},
        {"k0F1", page_key_kind::pc, key_f1},
        {"k0F10", page_key_kind::pc, key_extended | 0x44},
        {"k1F1", page_key_kind::pc, key_extended | 0x54},
        {"k2F1", page_key_kind::pc, key_extended | 0x5E},
        {"k4F1", page_key_kind::pc, key_extended | 0x68},
        {"k0F11", page_key_kind::snapshot, 0},
        {"k0F12", page_key_kind::record, 0},
        {"k0ArrowUp", page_key_kind::pc, key_up},
        {"k0PageDown", page_key_kind::pc, key_pgdn},
        {"k0Delete", page_key_kind::pc, key_delete},
        {"k2c", page_key_kind::pc, key_interrupt},
        {"k3C", page_key_kind::pc, key_interrupt},
        {"k2d", page_key_kind::pc, 4},
        {"k2z", page_key_kind::pc, 26},
        {"k21", page_key_kind::none, 0},
        {"k6@", page_key_kind::pc, '@'},
        {"k4x", page_key_kind::pc, 'x'},
        {"k0F13", page_key_kind::none, 0},
        {"k0Shift", page_key_kind::none, 0},
        {"k0\xc3\xa9", page_key_kind::none, 0},
        {"kxa", page_key_kind::none, 0},
        {"k0", page_key_kind::none, 0},
        {"x0a", page_key_kind::none, 0},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.message);
        page_key k = page_key_of(c.message, std::strlen(c.message));
        EXPECT_EQ(int(k.kind), int(c.kind));
        if (k.kind == page_key_kind::pc) {
            EXPECT_EQ(k.code, c.code);
        }
    }
}

// vornal served on any free port, waiting at its first question (the page is its console).
struct served_vornal {
    // Declared before the program so that it is destroyed after it: members go in reverse order,
    // and the program is killed before its folder goes.
    scratch_folder folder;
    std::unique_ptr<served_program> program;
    explicit served_vornal(std::vector<std::string> args = {},
                           std::vector<std::pair<std::string, std::string>> env = {}) {
        prepare_run_folder(folder.path(), "vornal");
        // Port 0 lets the system pick a free port, so tests running side by side don't collide;
        // the real one is read back from the link.
        args.insert(args.begin(), "--serve=0");
        program = std::make_unique<served_program>(folder.path(), built_program("vornal"), args,
                                                   env, std::nullopt);
    }
};

TEST(PageServer, EveryPathWantsTheTokenAndAStreamItsOwnOrigin) {
    served_vornal v;
    ASSERT_TRUE(v.program->serving()) << v.program->err();
    served_program& p = *v.program;
    std::string token = "token=" + p.token();
    // As long as the real token, so the refusal has to come from its digits and not from its size.
    std::string wrong = "token=" + std::string(p.token().size(), '0');
    EXPECT_EQ(http_status(p.port(), "/?" + token), 200);
    // Unknown paths are here too: without a good token they answer 403, not 404, so the answer
    // doesn't tell which paths exist. The same /favicon.ico with the token gives 404 below.
    const std::string refused[] = {"/", "/?" + wrong, "/?token=", "/screen", "/favicon.ico",
                                   "/spectra?" + wrong, "/../etc?x=1"};
    for (const std::string& target : refused)
        EXPECT_EQ(http_status(p.port(), target), 403) << target;
    EXPECT_EQ(http_status(p.port(), "/favicon.ico?" + token), 404);

    std::string own = "http://127.0.0.1:" + std::to_string(p.port());
    struct socket_case {
        std::string target, origin;
        int status;
    };
    // Both streams need the token and, when an origin is sent, their own one. A right token does
    // not make up for a foreign origin, another port or "null", and a right origin does not make
    // up for a missing token.
    const socket_case cases[] = {
        {"/screen?" + token, "", 101},
        {"/screen?" + token, own, 101},
        {"/spectra?" + token, "", 101},
        {"/screen", own, 403},
        {"/screen?" + wrong, own, 403},
        {"/spectra?" + wrong, "", 403},
        {"/screen?" + token, "http://evil.example", 403},
        {"/spectra?" + token, "http://127.0.0.1:1", 403},
        {"/screen?" + token, "null", 403},
        {"/other?" + token, "", 404},
    };
    for (const socket_case& c : cases) {
        web_socket s(p.port(), c.target, c.origin);
        EXPECT_EQ(s.status(), c.status) << c.target << " from '" << c.origin << "'";
    }
}

TEST(PageServer, TheThirtyThirdViewerIsRefusedAndComesInWhenOneLeaves) {
    served_vornal v;
    ASSERT_TRUE(v.program->serving()) << v.program->err();
    uint16_t port = v.program->port();
    std::string screen = "/screen?token=" + v.program->token();
    std::vector<std::unique_ptr<web_socket>> viewers;
    // Even k opens /spectra and odd k opens /screen, 16 of each, so the limit is shown to count
    // both kinds together.
    for (int k = 0; k < 32; ++k) {
        viewers.push_back(std::make_unique<web_socket>(port, k % 2 ? screen : "/spectra?token=" +
                                                                                v.program->token(),
                                                       ""));
        ASSERT_EQ(viewers.back()->status(), 101) << "viewer " << k + 1;
    }
    EXPECT_EQ(web_socket(port, screen, "").status(), 503);
    EXPECT_EQ(http_status(port, "/?token=" + v.program->token()), 200); // the page itself is no viewer
    viewers.pop_back();
    // The server learns of the closed connection in its own time; connecting at once could still
    // find all 32 places taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(web_socket(port, screen, "").status(), 101);
}

// A listening socket on a free port of the loopback.
struct taken_port {
    int fd = -1;
    uint16_t port = 0;
    // The port in sa is left 0, so bind picks a free one and getsockname reads it back. If any
    // step fails, port stays 0, which the test using it checks.
    taken_port() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof sa;
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd, 1) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size) == 0)
            port = ntohs(sa.sin_port);
    }
    // Listening goes on until this runs, so the port stays taken for as long as the object lives.
    ~taken_port() { close(fd); }
};

TEST(PageServer, AnAddressThatCannotBeServedEndsBeforeTheFirstQuestion) {
    taken_port taken;
    ASSERT_NE(taken.port, 0);
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    struct serve_case {
        std::string setting, said;
    };
    // A port in use, an address of a block reserved for documentation, which no interface should
    // have, and text that is no port: two fail on binding and one on reading.
    const serve_case cases[] = {
        {std::to_string(taken.port), "127.0.0.1:" + std::to_string(taken.port) +
                                         ": Address already in use"},
        {"192.0.2.1:8080", "192.0.2.1:8080: Cannot assign requested address"},
        {"http", "'http' is not a port"},
    };
    for (const serve_case& c : cases) {
        program_run how;
        how.program = built_program("vornal");
        how.args = {"--serve=" + c.setting};
        // An answer stands ready, so a program that went on to its questions would not stop merely
        // for want of input.
        how.input = "\n";
        program_result run = run_built_program(folder.path(), how);
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_NE(run.err.find("--serve"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // The prompt's absence from standard output shows that the run ended before asking
        // anything.
        EXPECT_EQ(run.out.find("sample rate"), std::string::npos) << "a question was asked";
    }
}

TEST(PageServer, AnotherAddressSaysThatAnyoneWithTheLinkCanType) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    served_program p(folder.path(), built_program("vornal"), {"--serve=0.0.0.0:0"}, {},
                     std::nullopt);
    ASSERT_TRUE(p.serving()) << p.err();
    EXPECT_NE(p.err().find("anyone with this link can type into the program"), std::string::npos);
    // The contrast: served on the loopback, the program must not print the warning.
    served_vornal loopback;
    ASSERT_TRUE(loopback.program->serving());
    EXPECT_EQ(loopback.program->err().find("anyone"), std::string::npos);
}

// A script's keys: Ctrl C from the stream ends the run as the interrupt key.
TEST(PageServer, KeysFromAScriptReachTheKeyboard) {
    served_vornal v;
    ASSERT_TRUE(v.program->serving()) << v.program->err();
    web_socket s(v.program->port(), "/screen?token=" + v.program->token(), "");
    ASSERT_EQ(s.status(), 101);
    ASSERT_TRUE(s.send_text("k2c"));
    // 130 is 128 plus 2, the usual status after an interrupt. As wait gives -1 for a death by
    // signal, it also shows that the program exited by itself.
    EXPECT_EQ(v.program->wait(20), 130) << v.program->err();
}

// Resident memory of a process in kB, or -1 when its status file can't be read or has no such
// line. The 6 skips "VmRSS:"; atol then passes over the blanks and stops at the unit, so "VmRSS:
// 5120 kB" gives 5120.
long resident_kb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Twenty viewers that read and one that never does, on the live display at 40 kHz: the one is
// dropped after its 10 s, the others get pictures and blocks all along, and the program's
// memory stays bounded.
TEST(PageServer, AViewerThatStopsReadingIsDroppedAndTheOthersGoOn) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    served_program p(folder.path(), built_program("vornal"),
                     {"--serve=0", "--pace=realtime", "--input=noise:0.5"}, {},
                     std::string("40000\n\n\n\n"));
    ASSERT_TRUE(p.serving()) << p.err();
    std::string token = "?token=" + p.token();
    // Nothing is read from this socket until the timed loop is over, so what the server sends it
    // piles up.
    web_socket stuck(p.port(), "/screen" + token, "");
    ASSERT_EQ(stuck.status(), 101);
    std::vector<std::unique_ptr<web_socket>> readers;
    for (int k = 0; k < 20; ++k) {
        // Fifteen screens and five spectra; with the stuck one that makes 21 viewers, under the
        // limit of 32.
        readers.push_back(
            std::make_unique<web_socket>(p.port(), (k < 15 ? "/screen" : "/spectra") + token, ""));
        ASSERT_EQ(readers.back()->status(), 101);
    }
    long rss_start = -1, rss_most = 0;
    bool stuck_closed = false;
    auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Zeros mark the totals as not yet taken.
    std::vector<long> at_five(readers.size());
    // Runs past the 10 s after which the stuck viewer is dropped, with 4 s to spare.
    while (seconds() < 14.0) {
        // A wait of 0 keeps a quiet reader from holding up the others.
        for (auto& r : readers) r->read_some(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        long rss = resident_kb(p.pid());
        // The baseline is taken after 2 s, so that memory claimed while starting up does not count
        // as growth.
        if (seconds() > 2.0 && rss_start < 0) rss_start = rss;
        rss_most = std::max(rss_most, rss);
        // Taken on the first pass after 5 s; once reader 0 has a total above zero the condition no
        // longer holds, and the figures stay fixed for the comparison at the end.
        if (seconds() > 5.0 && at_five[0] == 0)
            for (size_t k = 0; k < readers.size(); ++k) at_five[k] = readers[k]->total();
    }
    // Now the stuck one reads: what the server had sent, then the end.
    for (int k = 0; k < 400 && !stuck_closed; ++k) stuck_closed = stuck.read_some(10) < 0;
    EXPECT_TRUE(stuck_closed) << "the viewer that read nothing was not dropped";
    for (size_t k = 0; k < readers.size(); ++k)
        EXPECT_GT(readers[k]->total(), at_five[k]) << "reader " << k << " got nothing after 5 s";
    // Both figures are in kB, so the peak may exceed the baseline by less than 32 MiB.
    EXPECT_LT(rss_most - rss_start, 32 * 1024) << "from " << rss_start << " kB";
}
} // namespace
