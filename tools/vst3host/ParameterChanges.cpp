/*
 * Holds the parameter changes of one block in storage allocated once. A change enters through add,
 * which finds or claims the parameter's queue and inserts the point there in offset order. In both
 * classes count_ marks how much of a fixed vector is live, so clearing or resetting moves that
 * mark and leaves the old contents behind it.
 */
#include "ParameterChanges.h"

#include <algorithm>

namespace ambrel::host {

using Steinberg::int32;
using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

// A capacity below 1 is raised to 1, so there is room for at least one point.
ParamValueQueue::ParamValueQueue(int32 capacity) : points_(static_cast<std::size_t>(std::max(capacity, 1)))
{
}

void ParamValueQueue::reset(ParamID id)
{
    id_ = id;
    count_ = 0;
}

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= count_)
        return kResultFalse;
    const Point& point = points_[static_cast<std::size_t>(index)];
    sampleOffset = point.offset;
    value = point.value;
    return kResultOk;
}

// Finds the place by linear scan. With points at 0 and 64, adding 32 stops at position 1, moves 64
// to slot 2 and answers index 1.
tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    if (sampleOffset < 0)
        return kInvalidArgument;
    int32 position = 0;
    while (position < count_ && points_[static_cast<std::size_t>(position)].offset < sampleOffset)
        ++position;
    // Tested before the capacity, so a full queue still takes a new value at an offset it already
    // holds.
    if (position < count_ && points_[static_cast<std::size_t>(position)].offset == sampleOffset) {
        points_[static_cast<std::size_t>(position)].value = value;
        index = position;
        return kResultOk;
    }
    if (count_ == capacity())
        return kResultFalse;
    // Shifts from the back; going forward would overwrite points that have not moved yet.
    for (int32 i = count_; i > position; --i)
        points_[static_cast<std::size_t>(i)] = points_[static_cast<std::size_t>(i - 1)];
    points_[static_cast<std::size_t>(position)] = Point{sampleOffset, value};
    ++count_;
    index = position;
    return kResultOk;
}

ParameterChanges::ParameterChanges(int32 maxParameters, int32 maxPointsPerParameter)
{
    queues_.reserve(static_cast<std::size_t>(std::max(maxParameters, 1)));
    for (int32 i = 0; i < std::max(maxParameters, 1); ++i)
        queues_.push_back(new ParamValueQueue(maxPointsPerParameter));
}

// Gives up the reference each queue was created with; a queue that someone else has retained
// outlives this object.
ParameterChanges::~ParameterChanges()
{
    for (ParamValueQueue* queue : queues_)
        queue->release();
}

// index receives the queue's position and then the point's, and both are discarded. A negative
// offset also gives false.
bool ParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value)
{
    int32 index = 0;
    Steinberg::Vst::IParamValueQueue* queue = addParameterData(id, index);
    return queue != nullptr && queue->addPoint(sampleOffset, value, index) == kResultOk;
}

ParamValueQueue* ParameterChanges::find(ParamID id) const
{
    for (int32 i = 0; i < count_; ++i) {
        if (queues_[static_cast<std::size_t>(i)]->getParameterId() == id)
            return queues_[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

Steinberg::Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= count_)
        return nullptr;
    return queues_[static_cast<std::size_t>(index)];
}

Steinberg::Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    for (int32 i = 0; i < count_; ++i) {
        if (queues_[static_cast<std::size_t>(i)]->getParameterId() == id) {
            index = i;
            return queues_[static_cast<std::size_t>(i)];
        }
    }
    // The vector does not grow after construction, so its size is the parameter limit.
    if (count_ == static_cast<int32>(queues_.size()))
        return nullptr;
    ParamValueQueue* queue = queues_[static_cast<std::size_t>(count_)];
    // The slot may still carry the id and points of an earlier block.
    queue->reset(id);
    index = count_++;
    return queue;
}

} // namespace ambrel::host
