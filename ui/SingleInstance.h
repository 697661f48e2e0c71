// SPDX-License-Identifier: GPL-3.0-or-later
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
    // A copy that is going away (or still starting, or not answering) is waited for a few
    // seconds, polling the lock: once it is free this start becomes the first copy.
    Start start();
    // In the first copy: from now on, calls onRaise on the GUI thread whenever a later start asks.
    void serve(std::function<void()> onRaise);
    // Frees the lock and stops answering at once, so that a start from now on becomes the first
    // copy rather than being answered by a copy that is ending. Called as the program begins to
    // exit (not from within onRaise); later calls do nothing, and the destructor calls it too.
    void release();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
