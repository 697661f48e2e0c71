// SPDX-License-Identifier: GPL-3.0-or-later
// When to wake the computer for the next ring.
#include "power/WakePlan.h"

std::optional<std::time_t> wakeMoment(std::optional<std::time_t> ring, std::time_t now)
{
    if (!ring || *ring <= now)
        return std::nullopt;
    const std::time_t early = *ring - kWakeLeadSeconds;
    return early > now ? early : *ring;
}

std::time_t momentOf(const WallClock& minute)
{
    std::tm tm = minute.toTm();
    // mktime reads the time zone afresh (a changed zone file or TZ counts from the next call).
    return std::mktime(&tm);
}
