#pragma once

#include <pluginterfaces/base/funknown.h>

#include <atomic>

namespace ambrel::host {

// Reference counting and queryInterface for a host object that implements one
// VST 3 interface. Objects start with one reference, held by whoever created them
// (wrap them with Steinberg::owned), and delete themselves on the last release.
template <class Interface>
class RefCounted : public Interface {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** obj) override
    {
        if (obj == nullptr)
            return Steinberg::kInvalidArgument;
        if (Steinberg::FUnknownPrivate::iidEqual(queried, Interface::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(queried, Steinberg::FUnknown::iid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return ++refCount_; }

    Steinberg::uint32 PLUGIN_API release() override
    {
        const Steinberg::uint32 left = --refCount_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~RefCounted() = default;

private:
    std::atomic<Steinberg::uint32> refCount_{1};
};

} // namespace ambrel::host
