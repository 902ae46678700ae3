#pragma once

#include "RefCounted.h"

#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <vector>

namespace ambrel::host {

// The points of one parameter for one process call, kept sorted by sample offset.
// The capacity is fixed at construction; addPoint never allocates and answers
// kResultFalse when the queue is full.
class ParamValueQueue final : public RefCounted<Steinberg::Vst::IParamValueQueue> {
public:
    explicit ParamValueQueue(Steinberg::int32 capacity);

    // Empties the queue and gives it to another parameter.
    void reset(Steinberg::Vst::ParamID id);
    Steinberg::int32 capacity() const { return static_cast<Steinberg::int32>(points_.size()); }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id_; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return count_; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    // A point at an offset that is already present replaces that point's value.
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

private:
    struct Point {
        Steinberg::int32 offset = 0;
        Steinberg::Vst::ParamValue value = 0.0;
    };

    Steinberg::Vst::ParamID id_ = Steinberg::Vst::kNoParamId;
    std::vector<Point> points_;
    Steinberg::int32 count_ = 0;
};

// The parameter changes of one process call: at most maxParameters queues of at
// most maxPointsPerParameter points each, all allocated at construction so that
// the same object can be cleared and refilled for every block.
class ParameterChanges final : public RefCounted<Steinberg::Vst::IParameterChanges> {
public:
    ParameterChanges(Steinberg::int32 maxParameters, Steinberg::int32 maxPointsPerParameter);

    static Steinberg::IPtr<ParameterChanges> create(Steinberg::int32 maxParameters,
                                                    Steinberg::int32 maxPointsPerParameter)
    {
        return Steinberg::owned(new ParameterChanges(maxParameters, maxPointsPerParameter));
    }

    // Removes every queue (the storage stays).
    void clear() { count_ = 0; }
    // Adds one point for a parameter; false when the parameter or point capacity is exhausted.
    bool add(Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value);
    // The queue of a parameter, or nullptr when there is none.
    ParamValueQueue* find(Steinberg::Vst::ParamID id) const;

    Steinberg::int32 PLUGIN_API getParameterCount() override { return count_; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    // Answers the existing queue of the parameter, or the next free one; nullptr when full.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

private:
    ~ParameterChanges() override;

    std::vector<ParamValueQueue*> queues_;
    Steinberg::int32 count_ = 0;
};

} // namespace ambrel::host
