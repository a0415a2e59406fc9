// Keys typed into a window of an X server through its XTest extension, as a keyboard types
// them: the server itself makes the key events, so no helper process stands between a key
// and the window.
#pragma once

#include <string>

class XTestKeys {
  public:
    XTestKeys() = default;
    XTestKeys(const XTestKeys&) = delete;
    XTestKeys& operator=(const XTestKeys&) = delete;
    ~XTestKeys();

    // Connects to the server (":N"); false when it cannot, or the server has no XTest.
    bool open(const std::string& display);
    // Waits up to timeout_s for a shown top-level window titled title and gives it the
    // keyboard's focus.
    bool focus(const std::string& title, double timeout_s);
    // Presses a key with its modifiers ("alt+f", "Escape", "c"): each down in order, then up
    // in reverse, sent at once. False for a key the keyboard map lacks.
    bool press(const std::string& combo);

  private:
    void* display_ = nullptr;
};
