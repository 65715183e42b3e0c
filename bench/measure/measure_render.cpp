// A whole file rendered to video as the README gives it: a 10-minute 44.1 kHz stereo FLAC made
// by sox in measure's folder, then `vornal --once --pace=fast --record=….mp4 FILE` with Enter
// for every answer, held to cores 0 and 1; its length read back by ffprobe.
#include "measure_runs.h"

#include <cstdio>
#include <cstdlib>

const render_run& render(const std::string& sound) {
    static std::map<std::string, kept<render_run>> runs;
    return keep(runs[sound], [&] {
        need("sox", "the render rows");
        need("ffprobe", "the render rows");
        std::string song = measure.work + "/" + sound + ".flac";
        std::string video = recording_path("render-" + sound + ".mp4");
        note("a 10-minute file rendered to .mp4 at 5000 Hz on cores 0 and 1: " +
             std::string(sound == "sweep" ? "a sweep and a tone" : "pink noise"));
        std::vector<std::string> make = {"sox", "-q", "-n", "-r", "44100", "-c", "2", song,
                                         "synth", "600"};
        if (sound == "sweep")
            make.insert(make.end(), {"sine", "300-2000", "sine", "1000"});
        else
            make.push_back("pinknoise");
        checked(run_timed({make}), "sox");
        run_how how{{measure.bin + "/vornal", "--once", "--pace=fast", "--record=" + video, song},
                    {{"DSPBOARD_PACE", "fast"}},
                    "\n\n\n\n"};
        how.two_cores = true;
        render_run r;
        r.t = run_timed(how);
        std::remove(song.c_str());
        checked(r.t, "the render");
        timed length = run_timed({{"ffprobe", "-v", "error", "-select_streams", "v:0",
                                   "-show_entries", "stream=duration", "-of", "csv=p=0", video}});
        r.video_seconds = std::atof(length.out.c_str());
        r.bytes = file_size(video);
        std::remove(video.c_str());
        if (r.video_seconds <= 0) throw run_failed("ffprobe found no video in the render");
        return r;
    });
}
