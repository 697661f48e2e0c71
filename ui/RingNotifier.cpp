// SPDX-License-Identifier: GPL-3.0-or-later
// The ring's notification with its two actions: the notification service over D-Bus (NotificationClient,
// which never waits), or the library's own notification on Windows.
#include "ui/RingNotifier.h"

#include "alarm/AlarmClock.h"

#include <wx/translation.h>

#ifdef __WXMSW__
#include <wx/log.h>
#include <wx/notifmsg.h>
#else
#include "notify/NotificationClient.h"
#endif

namespace {

const char* const kStopKey = "stop";
const char* const kSnoozeKey = "snooze";

wxString bodyFor(int snoozeMinutes)
{
    // TRANSLATORS: the ring notification's text; %s is a count of minutes ("5 minutes").
    return wxString::Format(_("Snooze rings it again in %s."), minutesText(snoozeMinutes));
}

} // namespace

#ifdef __WXMSW__

struct RingNotifier::Impl {
    std::function<void(Answer)> answered;
    // A notification destroyed after Show() delivers no actions: kept until the alarm is answered.
    std::unique_ptr<wxNotificationMessage> message;
};

RingNotifier::RingNotifier(std::function<void(Answer)> answered) : m_impl(new Impl{std::move(answered), nullptr}) {}

RingNotifier::~RingNotifier()
{
    close();
}

void RingNotifier::show(const wxString& summary, int snoozeMinutes)
{
    close();
    wxLogNull quiet;
    m_impl->message = std::make_unique<wxNotificationMessage>(summary, bodyFor(snoozeMinutes));
    m_impl->message->AddAction(wxID_OK, _("Stop"));
    m_impl->message->AddAction(wxID_CANCEL, _("Snooze"));
    wxNotificationMessage* current = m_impl->message.get();
    current->Bind(wxEVT_NOTIFICATION_MESSAGE_ACTION, [this, current](wxCommandEvent& event) {
        if (m_impl->message.get() != current || !m_impl->answered)
            return;
        m_impl->answered(event.GetId() == wxID_OK ? Answer::Stop : Answer::Snooze);
    });
    current->Show(wxNotificationMessage::Timeout_Never);
}

void RingNotifier::close()
{
    if (m_impl->message) {
        m_impl->message->Close();
        m_impl->message.reset();
    }
}

#else

struct RingNotifier::Impl {
    explicit Impl(std::function<void(Answer)> answeredBy) : answered(std::move(answeredBy)), client(handlers()) {}

    NotificationClient::Handlers handlers()
    {
        NotificationClient::Handlers h;
        h.actionInvoked = [this](NotificationClient::Id id, const wxString& key) {
            if (id != current || current == 0 || !answered)
                return; // an older ring's notification
            current = 0;
            answered(key == kStopKey ? Answer::Stop : Answer::Snooze);
        };
        h.closed = [this](NotificationClient::Id id, std::uint32_t) {
            if (id == current)
                current = 0;
        };
        return h;
    }

    std::function<void(Answer)> answered;
    NotificationClient client;
    NotificationClient::Id current = 0; // the notification of the ring that sounds now
};

RingNotifier::RingNotifier(std::function<void(Answer)> answered) : m_impl(std::make_unique<Impl>(std::move(answered)))
{
}

RingNotifier::~RingNotifier() = default;

void RingNotifier::show(const wxString& summary, int snoozeMinutes)
{
    close();
    DesktopNotification notification;
    notification.summary = summary;
    notification.body = bodyFor(snoozeMinutes);
    notification.actions = {{kStopKey, _("Stop")}, {kSnoozeKey, _("Snooze")}};
    notification.expireMs = 0; // until the alarm is answered
    m_impl->current = m_impl->client.show(notification);
}

void RingNotifier::close()
{
    if (m_impl->current != 0)
        m_impl->client.close(m_impl->current);
    m_impl->current = 0;
}

#endif
