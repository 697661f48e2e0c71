// Whether a condition's page address is one the program can fetch. No GUI dependencies.
#pragma once

#include <wx/string.h>

// True for an http:// or https:// address (scheme in any letter case) with a host, an optional
// numeric port and no blanks or control characters anywhere. The caller trims the ends first.
bool isFetchableAddress(const wxString& address);
