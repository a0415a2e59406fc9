/*
 * Sends synthetic key presses to an X server through the XTest extension. A successful open()
 * stores the connection that focus() and press() use; until then both return false. Events carry
 * no target window, so focus() has to come before press() for the keys to reach the intended
 * window.
 */
#include "bench/xtest_keys.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

::Display* as_display(void* d) {
    return static_cast<::Display*>(d);
}

// A shown child of the root window whose name is title, or 0.
Window shown_window(::Display* d, const std::string& title) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a{};
        if (XFetchName(d, children[i], &name) && name) {
            // An unmapped window can't take the input focus: XSetInputFocus would raise BadMatch.
            if (title == name && XGetWindowAttributes(d, children[i], &a) &&
                a.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

} // namespace

XTestKeys::~XTestKeys() {
    if (display_) XCloseDisplay(as_display(display_));
}

bool XTestKeys::open(const std::string& display) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        return false;
    }
    display_ = d;
    return true;
}

bool XTestKeys::focus(const std::string& title, double timeout_s) {
    ::Display* d = as_display(display_);
    if (!d) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    Window w = 0;
    // The lookup comes before the clock test, so even a zero timeout looks once.
    while (!(w = shown_window(d, title)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!w) return false;
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    // Waits until the server has handled the focus request, so later keys find it done.
    XSync(d, False);
    return true;
}

bool XTestKeys::press(const std::string& combo) {
    ::Display* d = as_display(display_);
    if (!d) return false;
    std::vector<KeyCode> codes;
    // "alt+f" gives "alt" (from 0, plus 3), then "f" (from 4, plus 5); from becomes 6 and the loop
    // ends. An empty combo or a trailing '+' gives an empty name, which fails below.
    for (size_t from = 0; from <= combo.size();) {
        size_t plus = combo.find('+', from);
        if (plus == std::string::npos) plus = combo.size();
        std::string name = combo.substr(from, plus - from);
        if (name == "alt") name = "Alt_L";
        if (name == "shift") name = "Shift_L";
        if (name == "ctrl") name = "Control_L";
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
        // No event has been sent yet, so a bad name leaves no key held down.
        if (code == 0) return false;
        codes.push_back(code);
        from = plus + 1;
    }
    // Pressed in order and released in reverse, so modifiers named first stay down around the last
    // key.
    for (KeyCode c : codes) XTestFakeKeyEvent(d, c, True, CurrentTime);
    for (auto c = codes.rbegin(); c != codes.rend(); ++c)
        XTestFakeKeyEvent(d, *c, False, CurrentTime);
    XFlush(d);
    return true;
}
