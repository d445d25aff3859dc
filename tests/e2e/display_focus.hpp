#pragma once
// The X display's input focus, set as a window manager sets it: given to a window, or taken from every
// window (the application's window then loses it, as when the user turns to another program).

namespace quorvane::test {

class DisplayFocus {
public:
    DisplayFocus();
    ~DisplayFocus();
    DisplayFocus(const DisplayFocus&) = delete;
    DisplayFocus& operator=(const DisplayFocus&) = delete;

    void give_to(unsigned long window);
    void take_away();

private:
    void set(unsigned long window);
    void* display_;
};

}  // namespace quorvane::test
