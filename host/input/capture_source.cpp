// Whether the sound server has a capture source of a given name. PulseAudio refuses a stream
// from a source that is not there, but PipeWire's PulseAudio service accepts it and delivers
// silence until such a source appears: so the name is looked up first, within a time limit.
#include "input/input.h"

#include <chrono>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <string>
#include <thread>
#include <vector>

namespace {
// Filled by source_answer while capture_source_missing runs the loop on the same thread, so it
// needs no lock.
struct lookup {
    int found = -1;   // -1 not known yet, 0 no, 1 yes
    std::string name; // the source's own name (a special name such as @DEFAULT_MONITOR@ resolved)
};

// For a source that exists the server's answer is one call with info, then a closing call with eol
// set. The test of found keeps that closing call from turning a yes into a no.
void source_answer(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* l = static_cast<lookup*>(data);
    if (info) {
        l->found = 1;
        if (info->name) l->name = info->name;
    } else if (eol != 0 && l->found < 0) {
        l->found = 0;
    }
}
} // namespace

// Returns a message only when the answer was no. Without a connection or an answer in time the
// result is empty and resolved is untouched, so connect_server goes on and its own connection
// attempt gives the reason.
std::string capture_source_missing(const char* name, int limit_ms, std::string* resolved) {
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
            // The question can be put only when the context is ready; asking then keeps later
            // rounds from putting it again.
            if (state == PA_CONTEXT_READY && !asking)
                asking = pa_context_get_source_info_by_name(context, name, source_answer, &l);
            // Does not block, so the time limit is checked again about every millisecond even when
            // the server is silent.
            if (pa_mainloop_iterate(loop, 0, nullptr) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (l.found == 0) why = "the sound server has no such source";
    if (l.found == 1 && resolved && !l.name.empty()) *resolved = l.name;
    // After a timeout the question may still be open: it is cancelled before the context goes, so
    // that no late call writes to l. The loop is freed last because the context works through its
    // API.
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

namespace {
// What the two callbacks gather for capture_sources. The list belongs to the caller; the two flags
// say which answers are complete, and the wait ends when both are set.
struct listing {
    std::vector<capture_source_info>* sources;
    std::string default_source, default_sink;
    bool have_server = false, have_sources = false;
};

void server_answer(pa_context*, const pa_server_info* info, void* data) {
    auto* l = static_cast<listing*>(data);
    if (info) {
        l->default_source = info->default_source_name ? info->default_source_name : "";
        l->default_sink = info->default_sink_name ? info->default_sink_name : "";
    }
    // Set even when info is null, so that the wait does not run to its limit; the default names
    // then stay empty.
    l->have_server = true;
}

void source_entry(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* l = static_cast<listing*>(data);
    // Called once for each source with eol at 0, then once more with eol set and no entry to add.
    if (eol != 0) {
        l->have_sources = true;
        return;
    }
    if (!info || !info->name) return;
    capture_source_info entry;
    entry.name = info->name;
    entry.description = info->description ? info->description : "";
    entry.monitor_of = info->monitor_of_sink != PA_INVALID_INDEX && info->monitor_of_sink_name
                           ? info->monitor_of_sink_name
                           : "";
    l->sources->push_back(entry);
}
} // namespace

// Unlike capture_source_missing, reports a failed connection or a timeout: it returns false with
// the reason in why and sources emptied, so a partly received list is never handed out.
bool capture_sources(std::vector<capture_source_info>& sources, std::string& why, int limit_ms) {
    sources.clear();
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) {
        why = "out of memory";
        return false;
    }
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "DSP board input list");
    listing l{&sources, "", "", false, false};
    pa_operation* asking[2] = {nullptr, nullptr};
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    why = "";
    if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        why = context ? pa_strerror(pa_context_errno(context)) : "out of memory";
    } else {
        while (!(l.have_server && l.have_sources)) {
            if (std::chrono::steady_clock::now() >= give_up) {
                why = "no answer within " + std::to_string(limit_ms / 1000) + " s";
                break;
            }
            pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state)) {
                // Taken now, since the context that holds the error is released before the return.
                why = pa_strerror(pa_context_errno(context));
                break;
            }
            // Both questions go out in the same round, so asking[0] alone tells whether they were
            // put.
            if (state == PA_CONTEXT_READY && !asking[0]) {
                asking[0] = pa_context_get_server_info(context, server_answer, &l);
                asking[1] = pa_context_get_source_info_list(context, source_entry, &l);
            }
            if (pa_mainloop_iterate(loop, 0, nullptr) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    for (pa_operation* o : asking)
        if (o) {
            pa_operation_cancel(o);
            pa_operation_unref(o);
        }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    if (!why.empty()) {
        sources.clear();
        return false;
    }
    // Marked only now because it takes both answers: the entries and the names of the defaults.
    for (capture_source_info& s : sources) {
        s.is_default = s.name == l.default_source;
        // monitor_of is empty for a source that monitors no sink, so without the first test an
        // unknown default sink would mark every such source.
        s.plays_default = !l.default_sink.empty() && s.monitor_of == l.default_sink;
    }
    return true;
}
