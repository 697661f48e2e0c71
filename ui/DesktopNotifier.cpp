// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's notifications: the notification service over D-Bus, or the library's own class on Windows.
#include "ui/DesktopNotifier.h"

#ifdef __WXMSW__
#include <wx/log.h>
#include <wx/notifmsg.h>
#else
#include "notify/NotificationClient.h"

#include <map>
#endif

#ifdef __WXMSW__

struct DesktopNotifier::Impl {
    std::function<void(const wxString&)> failed;
};

DesktopNotifier::DesktopNotifier(std::function<void(const wxString& text)> failed) : m_impl(new Impl{std::move(failed)})
{
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::show(const wxString& text)
{
    // The library's own error report would be a dialog; the window logs the failure in its own words.
    wxLogNull quiet;
    wxNotificationMessage message("Belfrost", text);
    message.SetFlags(wxICON_INFORMATION);
    if (!message.Show(wxNotificationMessage::Timeout_Auto) && m_impl->failed)
        m_impl->failed(text);
}

#else

// The library's own class waits on GTK for the service's answer, with no limit of its own: a service that
// hangs would hold up the alarm.
struct DesktopNotifier::Impl {
    explicit Impl(std::function<void(const wxString&)> failedText) : failed(std::move(failedText)), client(handlers())
    {
    }

    NotificationClient::Handlers handlers()
    {
        NotificationClient::Handlers h;
        h.failed = [this](NotificationClient::Id id, const wxString&) {
            const auto found = texts.find(id);
            if (found == texts.end())
                return;
            const wxString text = found->second;
            texts.erase(found);
            if (failed)
                failed(text);
        };
        h.shown = [this](NotificationClient::Id id, std::uint32_t) { texts.erase(id); };
        return h;
    }

    std::function<void(const wxString&)> failed;
    std::map<NotificationClient::Id, wxString> texts; // sent, not yet answered
    NotificationClient client;
};

DesktopNotifier::DesktopNotifier(std::function<void(const wxString& text)> failed)
    : m_impl(std::make_unique<Impl>(std::move(failed)))
{
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::show(const wxString& text)
{
    DesktopNotification notification;
    notification.summary = "Belfrost";
    notification.body = text;
    m_impl->texts[m_impl->client.show(notification)] = text;
}

#endif
