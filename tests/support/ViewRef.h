#pragma once

#include "editor/ui/ReferenceCounted.h"

#include <memory>

// A test's own reference to a view: dropped (forget) when the holder goes.
struct ForgetView {
    void operator()(ambrel::ui::ReferenceCounted* object) const { object->forget(); }
};
template <typename T> using Ref = std::unique_ptr<T, ForgetView>;
