#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

union _XEvent;

namespace ambrel::host {

class HostWindow;

// The embedder's side of the XEmbed protocol on a host window, the way hosts
// that embed by that protocol take a plug-in's editor: after attached() they
// wait for the plug-in's window to appear under theirs, read its _XEMBED_INFO
// property (and give up without one), tell it that it is embedded, map it if
// its "mapped" flag says so, and then tell it that their window is active
// and that it has the keyboard focus. From then on the focus and activation
// messages follow what the test asks for; a focus request of the client is
// granted at once.
//
// Everything goes through the host window's connection and is flushed to the
// server before a call returns; the client sees it once it reads its events.
class XEmbedEmbedder {
public:
    // Message numbers and flags of the protocol.
    static constexpr long kEmbeddedNotify = 0;
    static constexpr long kWindowActivate = 1;
    static constexpr long kWindowDeactivate = 2;
    static constexpr long kRequestFocus = 3;
    static constexpr long kFocusIn = 4;
    static constexpr long kFocusOut = 5;
    static constexpr long kFocusCurrent = 0;
    static constexpr long kFocusFirst = 1;
    static constexpr long kMappedFlag = 1;

    // Looks the protocol's atoms up on the host window's server without
    // creating them, as such a host does when it starts: on a server where no
    // client has interned _XEMBED_INFO yet it answers nullptr and says so in
    // error.
    static std::unique_ptr<XEmbedEmbedder> create(HostWindow& window, std::string& error);

    // Embeds the client as described above. wait runs between looks for the
    // client's window (the host's run loop, so that the plug-in can make it),
    // at most for timeout. False, with a one-line reason in error, when no
    // window appears or it has no _XEMBED_INFO.
    bool embed(const std::function<void()>& wait, std::chrono::milliseconds timeout, std::string& error);

    // The embedded window (0 before embed succeeded) and its _XEMBED_INFO as
    // read then.
    unsigned long client() const { return client_; }
    long clientVersion() const { return clientVersion_; }
    long clientFlags() const { return clientFlags_; }

    // XEMBED_WINDOW_ACTIVATE or _DEACTIVATE.
    void setWindowActive(bool active);
    // XEMBED_FOCUS_IN with this detail, or XEMBED_FOCUS_OUT.
    void setFocus(bool focused, long detail = kFocusCurrent);
    // Rewrites the "mapped" flag of the client's _XEMBED_INFO.
    void setMappedFlag(bool mapped);

    // Whether the client's window is viewable now (asks the server).
    bool clientViewable() const;
    // The window that has the X input focus now (asks the server).
    unsigned long inputFocus() const;
    // XEMBED_REQUEST_FOCUS messages the client sent.
    int focusRequests() const { return focusRequests_; }

    // An event of the host window's connection: focus requests are answered.
    void handleEvent(const _XEvent& event);

private:
    explicit XEmbedEmbedder(HostWindow& window) : window_(window) {}
    void send(long message, long detail = 0, long data1 = 0, long data2 = 0);

    HostWindow& window_;
    unsigned long xembed_ = 0;
    unsigned long xembedInfo_ = 0;
    unsigned long client_ = 0;
    long clientVersion_ = 0;
    long clientFlags_ = 0;
    int focusRequests_ = 0;
};

} // namespace ambrel::host
