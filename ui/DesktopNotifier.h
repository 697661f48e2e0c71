// SPDX-License-Identifier: GPL-3.0-or-later
// The window's desktop notifications: one sentence each, handed to the desktop without waiting for it.
#pragma once

#include <wx/string.h>

#include <functional>
#include <memory>

class DesktopNotifier {
public:
    // `failed` is told the text of each notification the desktop did not show: later, from the event loop,
    // where the desktop answers over D-Bus; at once on Windows, whose notifications answer at once.
    explicit DesktopNotifier(std::function<void(const wxString& text)> failed);
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Returns at once.
    void show(const wxString& text);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
