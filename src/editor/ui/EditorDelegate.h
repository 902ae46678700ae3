#pragma once

#include <string>

namespace ambrel::ui {

class View;
class Editor;
class UIAttributes;
class UIDescription;

// What the editor asks its owner while it builds and closes its view tree.
class EditorDelegate {
public:
    // A view for a "custom-view-name"; null lets the editor's factory build
    // the element's class. The returned view carries one reference for the tree.
    virtual View* createCustomView(const std::string& name, const UIAttributes& attributes,
                                   const UIDescription* description, Editor* editor) = 0;
    // Called for every view built from the description, after its attributes
    // are applied and before it enters the tree. Returns the view to use.
    virtual View* verifyView(View* view, const UIAttributes& attributes, const UIDescription* description,
                             Editor* editor) = 0;
    // The editor's window is about to close (views still exist).
    virtual void willClose(Editor* editor) = 0;

protected:
    ~EditorDelegate() = default;
};

} // namespace ambrel::ui
