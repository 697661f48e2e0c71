// SPDX-License-Identifier: GPL-3.0-or-later
// power/: waking the computer for the alarm and keeping it awake; the only code that knows the
// operating system's power interfaces. No GUI dependencies.
// When to wake the computer for the next ring: a lead before it, so that the network is up when
// the check starts.
#pragma once

#include "alarm/AlarmLogic.h"

#include <ctime>
#include <optional>

// How long before a ring the computer is woken.
constexpr int kWakeLeadSeconds = 120;

// The moment to wake the computer for a ring at `ring` (both in seconds since 1970, UTC): the
// lead before it, or the ring itself when that has passed; none when the ring is not in the future
// (it is due now, and the computer is awake).
std::optional<std::time_t> wakeMoment(std::optional<std::time_t> ring, std::time_t now);

// The moment a local wall-clock minute begins, in the process's time zone as it is now. A minute
// that a daylight saving change skips counts as the moment after the gap.
std::time_t momentOf(const WallClock& minute);
