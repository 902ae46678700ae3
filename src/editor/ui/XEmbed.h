#pragma once

// The numbers of the XEmbed protocol, by which an embedder (the host's window)
// and the client it embeds (the editor's window) talk over the X server.
//
// The client's window carries the property _XEMBED_INFO (type _XEMBED_INFO,
// format 32): the protocol version and the flags, of which "mapped" says that
// the window is to be shown. The two sides send each other client messages of
// type _XEMBED (format 32): data.l[0] the server time, l[1] the message,
// l[2] its detail, l[3] and l[4] its data.

namespace ambrel::ui::xembed {

constexpr long kProtocolVersion = 0;

// _XEMBED_INFO flags.
constexpr long kMapped = 1L << 0;

// Messages.
constexpr long kEmbeddedNotify = 0;   // embedder → client: data1 the embedder's window, data2 its version
constexpr long kWindowActivate = 1;   // embedder → client: the top-level window became active
constexpr long kWindowDeactivate = 2; // embedder → client: it is no longer active
constexpr long kRequestFocus = 3;     // client → embedder: asks for the keyboard focus
constexpr long kFocusIn = 4;          // embedder → client: the client has the focus; detail below
constexpr long kFocusOut = 5;         // embedder → client: the focus went elsewhere

// kFocusIn details: keep the focus where it was, or move it to the first or
// last place in the client that takes it (the user tabbed into the client).
constexpr long kFocusCurrent = 0;
constexpr long kFocusFirst = 1;
constexpr long kFocusLast = 2;

} // namespace ambrel::ui::xembed
