#pragma once

namespace ambrel::ui {

// Intrusive reference count of views: a new object holds one reference;
// remember() adds one, forget() drops one and deletes the object at zero.
class ReferenceCounted {
public:
    ReferenceCounted() = default;
    ReferenceCounted(const ReferenceCounted&) = delete;
    ReferenceCounted& operator=(const ReferenceCounted&) = delete;

    void remember() { ++references; }
    void forget() {
        if (--references == 0) delete this;
    }
    int referenceCount() const { return references; }

protected:
    virtual ~ReferenceCounted() = default;

private:
    int references = 1;
};

} // namespace ambrel::ui
