// The recorder (PC_RECORD, F12). The machine's thread takes the pictures at its poll points,
// as the other monitors do (display memory has no lock), and the sound from the board's
// input; an encoder thread of its own turns them into the file (video_file.h).
//
// The recording's clock: in real time the host's; in fast pace the board's, each finished
// block advancing it by 512 / rate and the dialogue counting as no time. Frame k shows the
// screen as the first poll point at or after k / 60 s found it.
//
// The sound is the board's input, continuous over the whole recording. In real time a source
// known ahead (generators, files) is read for the recorder on its own, up to the present at
// each frame, so the time between the board's blocks and the dialogue sound too; live input is
// what the board's blocks took, with silence where it took none. In fast pace it is exactly
// what the blocks took, one after the other.
//
// In real time the recorder never holds the machine up: a frame that finds the encoder more
// than a few frames behind is dropped (their number is said at the end). In fast pace the
// machine waits for the encoder instead, so that no frame is lost.
#include "monitor/record/recorder.h"

#include "board/board.h"
#include "clock/clock.h"
#include "input/input.h"
#include "monitor/record/video_library.h"
#include "machine.h"
#include "pc/screen.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <future>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char* record_variable = "PC_RECORD";
constexpr size_t pictures_behind_limit = 6;        // frames waiting before one is dropped
constexpr double sound_behind_limit_s = 30.0;      // sound waiting before some is dropped
constexpr double sound_gap_s = 0.002;              // a smaller gap or overlap is none
constexpr double feed_piece_s = 1.0;               // the longest piece of fed sound
constexpr auto encoder_wait = std::chrono::seconds(20); // fast pace: the longest wait for room
constexpr auto open_wait = std::chrono::seconds(20);    // the longest wait for the file to open

struct job {
    enum { picture, sound } kind;
    std::vector<uint32_t> pixels; // picture: video_picture_width x video_picture_height
    int64_t first_slot = 0, slot = 0; // picture: shown from first_slot to slot
    double rate = 0.0, start = 0.0; // sound: its rate, and its time on the recording's clock
    std::vector<float> samples;
};

// Shared with the encoder thread, under the lock.
std::mutex lock;
std::condition_variable work_waits, room_waits;
std::deque<job> jobs;
size_t pictures_waiting = 0;
std::vector<std::vector<uint32_t>> spare_pictures; // given back by the encoder, for reuse
double sound_waiting_s = 0.0;
bool finishing = false;
bool encoder_failed = false;

// The machine's side.
std::thread encoder;
const video_file_functions* video = nullptr; // the encoders, loaded at the first recording
std::string path;
bool active = false;
bool fast = false;
bool quiet_failure = false; // the failure has been said
int64_t start_ns = 0;       // real time: the host's clock at the start
double board_start_s = 0.0; // fast pace: the board's time at the start
double board_now_s = 0.0;   // fast pace: the board's time after its last finished block
int64_t next_slot = 0;
bool picture_lost = false;  // a picture was dropped since the last one sent
uint64_t frames_taken = 0, frames_dropped = 0;
double sound_dropped_s = 0.0;
// Real time: the input read for the recorder, by input time (seconds since power-on).
bool feed_known_ahead = true;
double feed_time = 0.0, feed_start = 0.0;
double board_rate = 0.0;    // the rate the board last read its input at
int64_t origin_ns = 0;      // the host's clock at power-on: input time 0
std::string start_folder;

void say(const char* format, const char* a, const char* b) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: ", machine_program_name(), machine_setting_name(record_variable));
    std::fprintf(stderr, format, a, b);
    std::fputc('\n', stderr);
}

// ---- The encoder thread.
bool encode(video_file* file, job& j, bool behind, std::string& why) {
    const video_file_functions& v = *video;
    if (j.kind == job::picture) {
        // Slots that no poll point reached show the picture that was there; an encoder behind
        // time leaves them to the player, which holds the picture the same.
        // An empty picture is the same as the one before.
        const uint32_t* picture = j.pixels.empty() ? nullptr : j.pixels.data();
        for (int64_t slot = behind ? j.slot : j.first_slot; slot <= j.slot; ++slot) {
            if (!v.picture(file, picture, slot, why)) return false;
            picture = nullptr;
        }
        return true;
    }
    // Sound is placed where its time says: a gap is filled with silence, an overlap cut off.
    double have = v.sound_seconds(file);
    size_t skip = 0;
    if (j.start > have + sound_gap_s) {
        if (!v.silence(file, j.start - have, why)) return false;
    } else if (j.start < have - sound_gap_s) {
        skip = std::min(j.samples.size(), size_t((have - j.start) * j.rate + 0.5));
    }
    return v.sound(file, j.rate, j.samples.data() + skip, int(j.samples.size() - skip),
                            why);
}

// Opens the file here, on the encoder's thread, and says how that went through opened.
void encoder_loop(std::string where, video_kind kind, std::shared_ptr<std::promise<std::string>> opened) {
    // Below the machine's own thread, whose real-time priority must not pass to the codecs'
    // threads (they inherit this one's, the file being opened here): the encoder takes what
    // the machine leaves, and never preempts it on waking.
    sched_param plain{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &plain);
    setpriority(PRIO_PROCESS, id_t(gettid()), 10); // this thread alone
    std::string why;
    video_file* file = video->open(where, kind, fast, why);
    opened->set_value(file ? "" : why.empty() ? "cannot open" : why);
    if (!file) return;
    bool ok = true;
    for (;;) {
        job j;
        bool behind;
        {
            std::unique_lock<std::mutex> hold(lock);
            work_waits.wait(hold, [] { return !jobs.empty() || finishing; });
            if (jobs.empty()) break;
            j = std::move(jobs.front());
            jobs.pop_front();
            if (j.kind == job::picture) --pictures_waiting;
            else sound_waiting_s -= double(j.samples.size()) / j.rate;
            behind = !fast && pictures_waiting > 0;
        }
        room_waits.notify_all();
        bool encoded = ok && encode(file, j, behind, why);
        if (!j.pixels.empty()) {
            std::lock_guard<std::mutex> hold(lock);
            if (spare_pictures.size() < pictures_behind_limit + 2)
                spare_pictures.push_back(std::move(j.pixels));
        }
        if (!ok) continue; // after a failure, what still comes is let go
        if (!encoded) {
            ok = false;
            {
                std::lock_guard<std::mutex> hold(lock);
                encoder_failed = true;
            }
            room_waits.notify_all();
            std::string closing;
            video->close(file, true, closing);
            file = nullptr;
            why += "; the recording stops here";
            if (!closing.empty()) why += ", " + closing;
            say("cannot write %s: %s", path.c_str(), why.c_str());
        }
    }
    if (ok) {
        if (!video->close(file, false, why))
            say("cannot finish %s: %s", path.c_str(), why.c_str());
        file = nullptr;
    }
}

// ---- The machine's thread.
double recording_time() {
    if (fast) return board_now_s - board_start_s;
    return double(host_clock_ns() - start_ns) / 1e9;
}

bool encoder_gone() {
    std::lock_guard<std::mutex> hold(lock);
    return encoder_failed;
}

void hand_over(job&& j) {
    std::unique_lock<std::mutex> hold(lock);
    if (encoder_failed) return;
    if (j.kind == job::picture) {
        if (pictures_waiting >= pictures_behind_limit) {
            // A picture lost is no longer the one the next "same" would repeat.
            if (!fast) {
                ++frames_dropped;
                picture_lost = true;
                return;
            }
            // Bounded, for a file system that stops answering.
            if (!room_waits.wait_for(hold, encoder_wait, [] {
                    return pictures_waiting < pictures_behind_limit || encoder_failed;
                })) {
                ++frames_dropped;
                picture_lost = true;
                return;
            }
            if (encoder_failed) return;
        }
        ++pictures_waiting;
    } else {
        double seconds = double(j.samples.size()) / j.rate;
        if (!fast && sound_waiting_s + seconds > sound_behind_limit_s) {
            sound_dropped_s += seconds;
            return;
        }
        if (fast && !room_waits.wait_for(hold, encoder_wait, [] {
                return sound_waiting_s < sound_behind_limit_s || encoder_failed;
            })) {
            sound_dropped_s += seconds;
            return;
        }
        sound_waiting_s += seconds;
    }
    jobs.push_back(std::move(j));
    hold.unlock();
    work_waits.notify_one();
}

// The screen as shown now, placed into the recording's one picture size: every screen fills
// it at 4:3, row by row to the nearest (a 200-line screen: rows of 2, 2, 2 and 1). A screen
// that has not changed since the last picture is sent as "the same" and costs no copy.
std::vector<uint32_t> shown;         // the screen at its own size
uint64_t taken_generation = 0;       // the screen as last taken
int taken_phase = -1, taken_height = 0;

void take_picture(int64_t first_slot, int64_t slot) {
    int w = screen_width(), h = screen_height();
    if (w <= 0 || h <= 0) return;
    job j{job::picture, {}, first_slot, slot, 0.0, 0.0, {}};
    uint64_t generation = screen_generation();
    int phase = screen_blink_phase();
    bool same = frames_taken > 0 && generation == taken_generation && phase == taken_phase &&
                h == taken_height && !picture_lost;
    if (!same) {
        picture_lost = false;
        taken_generation = generation;
        taken_phase = phase;
        taken_height = h;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!spare_pictures.empty()) {
                j.pixels = std::move(spare_pictures.back());
                spare_pictures.pop_back();
            }
        }
        j.pixels.resize(size_t(video_picture_width) * size_t(video_picture_height));
        if (w == video_picture_width && h == video_picture_height) {
            screen_picture_at(j.pixels.data(), phase); // the screen is the picture
        } else {
            shown.resize(size_t(w) * size_t(h));
            screen_picture_at(shown.data(), phase);
            for (int y = 0; y < video_picture_height; ++y) {
                const uint32_t* from = shown.data() + size_t(y * h / video_picture_height) * size_t(w);
                uint32_t* to = j.pixels.data() + size_t(y) * size_t(video_picture_width);
                if (w == video_picture_width) std::memcpy(to, from, size_t(w) * sizeof(uint32_t));
                else
                    for (int x = 0; x < video_picture_width; ++x) to[x] = from[x * w / video_picture_width];
            }
        }
    }
    ++frames_taken;
    hand_over(std::move(j));
}

// Real time, a source known ahead: its sound from where the feed stands up to now.
void feed_sound() {
    if (fast || !feed_known_ahead) return;
    double rate = board_rate > 0.0 ? board_rate : board_sample_rate();
    if (!(rate > 0.0)) rate = video_sound_rate;
    double now = double(host_clock_ns() - origin_ns) / 1e9;
    while (feed_time < now) {
        int64_t n = int64_t((std::min(now, feed_time + feed_piece_s) - feed_time) * rate);
        if (n <= 0) break;
        job j{job::sound, {}, 0, 0, rate, feed_time - feed_start, std::vector<float>(size_t(n))};
        if (!input_feed(rate, feed_time, j.samples.data(), int(n))) {
            feed_known_ahead = false; // live input: the board's blocks are the sound
            return;
        }
        feed_time += double(n) / rate;
        hand_over(std::move(j));
    }
}

// What the board reads (the input tap): the sound in fast pace and for live input.
void board_read(double rate, double t, const float* samples, int n) {
    board_rate = rate;
    if (!active || n <= 0 || !(rate > 0.0)) return;
    double start;
    if (fast) start = t - board_start_s;
    else if (!feed_known_ahead) start = recording_time() - n / rate;
    else return;
    hand_over({job::sound, {}, 0, 0, rate, start, std::vector<float>(samples, samples + n)});
}

bool begin(const std::string& where, video_kind kind, std::string& why) {
    video = video_library(why);
    if (!video) return false;
    fast = board_pace_fast();
    path = where;
    start_ns = host_clock_ns();
    board_start_s = board_now_s;
    next_slot = 0;
    frames_taken = frames_dropped = 0;
    taken_phase = -1;
    picture_lost = false;
    sound_dropped_s = 0.0;
    feed_known_ahead = true;
    feed_start = feed_time = double(start_ns - origin_ns) / 1e9;
    jobs.clear();
    pictures_waiting = 0;
    sound_waiting_s = 0.0;
    finishing = false;
    encoder_failed = false;
    quiet_failure = false;
    // A write beyond a file size limit must fail with EFBIG, not end the analyser.
    std::signal(SIGXFSZ, SIG_IGN);
    auto opened = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = opened->get_future();
    encoder = std::thread(encoder_loop, where, kind, opened);
    // Bounded, for a file system that does not answer: the encoder is then left to itself.
    if (answer.wait_for(open_wait) != std::future_status::ready) {
        why = "the file system did not answer";
        {
            std::lock_guard<std::mutex> hold(lock);
            finishing = true; // it closes the file, should it ever open, and leaves
        }
        work_waits.notify_all();
        encoder.detach();
        return false;
    }
    why = answer.get();
    if (!why.empty()) {
        encoder.join();
        return false;
    }
    input_tap = board_read;
    active = true;
    return true;
}

void stop_recording() {
    if (!active) return;
    if (!encoder_gone()) {
        int64_t slot = std::max(next_slot, int64_t(std::floor(recording_time() * video_frame_rate)));
        feed_sound();
        take_picture(next_slot, slot);
    }
    active = false;
    input_tap = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        finishing = true;
    }
    work_waits.notify_all();
    if (encoder.joinable()) encoder.join();
    if (frames_dropped > 0) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "%s: %s: %llu of %llu frames dropped: the encoder could not keep up\n",
                     machine_program_name(), machine_setting_name(record_variable), (unsigned long long)frames_dropped,
                     (unsigned long long)frames_taken);
    }
    if (sound_dropped_s > 0.0) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s: %.1f s of sound dropped: the encoder could not keep up\n",
                     machine_program_name(), machine_setting_name(record_variable), sound_dropped_s);
    }
}
} // namespace

void recorder_note_start_folder() {
    char here[PATH_MAX];
    start_folder = getcwd(here, sizeof here) ? here : ".";
}

std::string recorder_numbered_path(const char* stem, const char* extension) {
    const char* shots = std::getenv("PC_SNAPSHOTS");
    std::string folder = shots && *shots ? shots : start_folder.empty() ? "." : start_folder;
    // After the highest number already there: no file of another run is replaced.
    int highest = 0;
    size_t stem_length = std::strlen(stem);
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const char* name = e->d_name;
            if (std::strncmp(name, stem, stem_length) != 0 || name[stem_length] != '-') continue;
            int n = std::atoi(name + stem_length + 1);
            highest = std::max(highest, n);
        }
        closedir(d);
    }
    for (int n = highest + 1;; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "/%s-%03d.%s", stem, n, extension);
        std::string candidate = folder + name;
        struct stat st;
        if (lstat(candidate.c_str(), &st) != 0) return candidate;
    }
}

void recorder_setup() {
    origin_ns = host_clock_ns();
    const char* setting = std::getenv(record_variable);
    if (!setting || !*setting) return;
    video_kind kind;
    if (!video_kind_of(setting, kind))
        machine_setting_error(record_variable, "'%s' is neither an .mp4 nor an .mkv file", setting);
    struct stat st;
    if (stat(setting, &st) == 0 && S_ISDIR(st.st_mode))
        machine_setting_error(record_variable, "%s is a folder", setting);
    // A recording is finished in place at its end (its length, its index), which a stream
    // cannot take; and nothing may wait for a reader.
    if (stat(setting, &st) == 0 && S_ISFIFO(st.st_mode))
        machine_setting_error(record_variable, "%s is a FIFO: a recording goes into a file", setting);
    std::string why;
    if (!begin(setting, kind, why))
        machine_setting_error(record_variable, "cannot write %s: %s", setting, why.c_str());
}

void recorder_poll() {
    if (!active) return;
    double now = recording_time();
    int64_t slot = int64_t(std::floor(now * video_frame_rate + 1e-9));
    if (slot < next_slot) return;
    if (encoder_gone()) {
        stop_recording();
        return;
    }
    feed_sound();
    take_picture(next_slot, slot);
    next_slot = slot + 1;
}

void recorder_screen_left() {
    if (!active || encoder_gone()) return;
    int64_t slot = std::max(next_slot, int64_t(std::floor(recording_time() * video_frame_rate)));
    take_picture(next_slot, slot);
    next_slot = slot + 1;
}

void recorder_block_done(double board_time_s, double rate) {
    board_now_s = board_time_s;
    board_rate = rate;
}

std::string recorder_toggle() {
    if (active) {
        stop_recording();
        return "";
    }
    std::string where = recorder_numbered_path("video", "mp4");
    std::string why;
    if (!begin(where, video_kind::mp4, why)) {
        say("cannot write %s: %s", where.c_str(), why.c_str());
        return "";
    }
    return where;
}

void recorder_end() { stop_recording(); }

const std::string& recorder_recording_path() {
    static const std::string none;
    return active ? path : none;
}

int recorder_wait_ms() {
    if (!active || fast) return -1;
    double left = double(next_slot) / video_frame_rate - recording_time();
    return std::clamp(int(std::ceil(left * 1000.0)), 1, 100);
}
