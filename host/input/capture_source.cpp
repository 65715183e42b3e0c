// Whether the sound server has a capture source of a given name. PulseAudio refuses a stream
// from a source that is not there, but PipeWire's PulseAudio service accepts it and delivers
// silence until such a source appears: so the name is looked up first, within a time limit.
#include "host/input/input.h"

#include <chrono>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <string>
#include <thread>

namespace {
struct lookup {
    int found = -1; // -1 not known yet, 0 no, 1 yes
};

void source_answer(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* l = static_cast<lookup*>(data);
    if (info) l->found = 1;
    else if (eol != 0 && l->found < 0) l->found = 0;
}
} // namespace

std::string capture_source_missing(const char* name, int limit_ms) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return "";
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "DSP board input");
    std::string why;
    lookup l;
    pa_operation* asking = nullptr;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (l.found < 0 && std::chrono::steady_clock::now() < give_up) {
            pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state)) break; // the stream's own connection says why
            if (state == PA_CONTEXT_READY && !asking)
                asking = pa_context_get_source_info_by_name(context, name, source_answer, &l);
            if (pa_mainloop_iterate(loop, 0, nullptr) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (l.found == 0) why = "the sound server has no such source";
    if (asking) {
        pa_operation_cancel(asking);
        pa_operation_unref(asking);
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return why;
}
