// SPDX-License-Identifier: GPL-3.0-or-later
// The ring's own desktop notification, "Alarm — 6:30" with "Stop" and "Snooze", so that the alarm can be
// answered from another screen or a lock screen that shows notifications. It lives until the alarm is
// answered; an answer from an older ring's notification does nothing. Never waits for the desktop.
#pragma once

#include <wx/string.h>

#include <functional>
#include <memory>

class RingNotifier {
public:
    enum class Answer { Stop, Snooze };

    // `answered` is told what the user chose in the notification of the ring that sounds now.
    explicit RingNotifier(std::function<void(Answer)> answered);
    ~RingNotifier();
    RingNotifier(const RingNotifier&) = delete;
    RingNotifier& operator=(const RingNotifier&) = delete;

    // Shows the ring's notification, closing the one of an earlier ring. Returns at once.
    void show(const wxString& summary, int snoozeMinutes);
    // The alarm was answered elsewhere: the notification goes.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
