/*
 * Logs the edit calls of a controller in the order they arrive: begin, perform and end go through
 * record() into `calls`, and kinds() reduces that log to its sequence. Restart requests are
 * accepted but not logged. The reference count starts at 1 and deletes nothing at 0, so the object
 * must outlive whoever holds a pointer to it.
 */
#pragma once

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <atomic>
#include <vector>

// A host's component handler that records the edits a controller reports.
// It lives where the test puts it (release never deletes it).
class RecordingHandler : public Steinberg::Vst::IComponentHandler {
public:
    enum Kind { kBegin, kPerform, kEnd };
    // `value` carries the edit for kPerform and is 0 for kBegin and kEnd.
    struct Call {
        Kind kind;
        Steinberg::Vst::ParamID tag;
        Steinberg::Vst::ParamValue value;
    };
    // Not locked, unlike the atomic count: report edits and read them on one thread.
    std::vector<Call> calls;

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override { return record(kBegin, id, 0); }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue v) override {
        return record(kPerform, id, v);
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override { return record(kEnd, id, 0); }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** obj) override {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual(queried, Vst::IComponentHandler::iid) ||
            FUnknownPrivate::iidEqual(queried, FUnknown::iid)) {
            // A successful query hands out a reference, which the caller gives back with
            // release().
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs; }
    Steinberg::uint32 PLUGIN_API release() override { return --refs; }

    // One complete gesture on a control reads as kBegin, kPerform, kEnd, with a kPerform for every
    // value reported.
    std::vector<Kind> kinds() const {
        std::vector<Kind> out;
        for (const Call& c : calls) out.push_back(c.kind);
        return out;
    }

private:
    Steinberg::tresult record(Kind k, Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue v) {
        calls.push_back({k, id, v});
        return Steinberg::kResultOk;
    }
    std::atomic<Steinberg::uint32> refs{1};
};
