// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a condition's page address is one the program can fetch. No GUI dependencies.
#pragma once

#include <wx/string.h>

// Empty for an address of a page the program can fetch: http:// or https:// (scheme in any letter
// case) with a host, an optional numeric port and no blanks or control characters anywhere.
// Otherwise the reason, in a few words ("no host name in the address"). The caller trims the
// ends first. (How long an address may be is a limit of the fetcher, not of the address.)
wxString addressProblem(const wxString& address);
bool isFetchableAddress(const wxString& address);
