// Keeps one running copy of the program per user; a later start brings that copy to the front.
#pragma once

#include <functional>
#include <memory>

class SingleInstance {
public:
    enum class Start { FirstCopy, OtherCopyRaised, OtherCopyUnreachable };

    SingleInstance();
    ~SingleInstance();

    // Takes the per-user lock. If another copy holds it, asks that copy to show its main window.
    Start start();
    // In the first copy: from now on, calls onRaise on the GUI thread whenever a later start asks.
    void serve(std::function<void()> onRaise);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
