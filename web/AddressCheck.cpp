// SPDX-License-Identifier: GPL-3.0-or-later
// The one address check: the editor's "Invalid URL" message and the fetcher both ask it.
#include "web/AddressCheck.h"

#include <wx/translation.h>

namespace {

bool startsWithNoCase(const wxString& text, const char* prefix)
{
    const wxString p(prefix);
    return text.length() >= p.length() && text.Left(p.length()).IsSameAs(p, false);
}

bool isAsciiDigit(wxUniChar c)
{
    // Only ASCII digits count, so digits of other scripts are refused in ports and bracketed
    // addresses.
    return c >= '0' && c <= '9';
}

// A registered name may hold unreserved and sub-delimiter characters, percent escapes and, for
// international domain names, anything beyond ASCII.
bool isHostNameChar(wxUniChar c)
{
    if (c.GetValue() > 0x7f)
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(c))
        return true;
    return wxString("-._~!$&'()*+,;=%").Find(c) != wxNOT_FOUND;
}

// Controls and the Unicode blanks: none may stand inside an address.
bool isBlankOrControl(wxUniChar c)
{
    const auto v = c.GetValue();
    return v <= 0x20 || (v >= 0x7f && v <= 0xa0) || v == 0x1680 || (v >= 0x2000 && v <= 0x200a) || v == 0x2028 ||
           v == 0x2029 || v == 0x202f || v == 0x205f || v == 0x3000 || v == 0xfeff;
}

bool isPort(const wxString& port)
{
    // 65535 has five digits, so anything longer is refused unread, leading zeros included:
    // "000080" fails here. It also keeps the number below small enough for an unsigned long.
    if (port.length() > 5)
        return false;
    for (wxUniChar c : port) {
        if (!isAsciiDigit(c))
            return false;
    }
    unsigned long n = 0;
    return port.empty() || (port.ToULong(&n) && n <= 65535);
}

} // namespace

bool isFetchableAddress(const wxString& address)
{
    return addressProblem(address).empty();
}

// Checks the whole text for blanks first, then the scheme, then splits what follows into host and
// port; the first problem found is the answer. Path, query and fragment get no check beyond the
// one for blanks and controls.
wxString addressProblem(const wxString& address)
{
    if (address.empty())
        // TRANSLATORS: why a page's address cannot be fetched.
        return _("no address");
    for (wxUniChar c : address) {
        // The space, the no-break space 0xa0 and the Unicode blanks are reported as a space; codes
        // below 0x20 and 0x7f to 0x9f as a control character.
        if (isBlankOrControl(c))
            return c.GetValue() < 0x20 || (c.GetValue() >= 0x7f && c.GetValue() <= 0x9f)
                       ? _("address contains a control character")
                       : _("address contains a space");
    }
    size_t authorityStart;
    if (startsWithNoCase(address, "http://"))
        authorityStart = 7;
    else if (startsWithNoCase(address, "https://"))
        authorityStart = 8;
    else
        return _("not an http:// or https:// address");

    size_t authorityEnd = address.length();
    for (size_t i = authorityStart; i < address.length(); ++i) {
        const wxUniChar c = address[i];
        if (c == '/' || c == '?' || c == '#') {
            authorityEnd = i;
            break;
        }
    }
    wxString hostPort = address.Mid(authorityStart, authorityEnd - authorityStart);
    // The search runs from the end, so everything up to the last @ is dropped: "user:pw@host:80"
    // leaves "host:80". This must come before the search for a colon, which would otherwise stop
    // inside the user part.
    const int at = hostPort.Find('@', true);
    if (at != wxNOT_FOUND)
        hostPort.erase(0, static_cast<size_t>(at) + 1);

    wxString host, port;
    bool hasPort = false;
    if (hostPort.StartsWith("[")) {
        // An IP literal: [hex digits, colons and dots], then an optional port.
        const int close = hostPort.Find(']');
        // A closing bracket at position 1 means "[]", with nothing between the brackets.
        if (close == wxNOT_FOUND || close < 2)
            return _("no host name in the address");
        host = hostPort.Mid(1, static_cast<size_t>(close) - 1);
        for (wxUniChar c : host) {
            if (!isAsciiDigit(c) && wxString("abcdefABCDEF:.").Find(c) == wxNOT_FOUND)
                return _("the address in brackets is not an IP address");
        }
        const wxString rest = hostPort.Mid(static_cast<size_t>(close) + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return _("the address in brackets is not an IP address");
            hasPort = true;
            port = rest.Mid(1);
        }
    } else {
        // The first colon splits host from port. In "a:b:80" the port becomes "b:80", which isPort
        // refuses; an IPv6 address without brackets such as "::1" leaves an empty host.
        const int colon = hostPort.Find(':');
        host = colon == wxNOT_FOUND ? hostPort : hostPort.Left(static_cast<size_t>(colon));
        if (colon != wxNOT_FOUND) {
            hasPort = true;
            port = hostPort.Mid(static_cast<size_t>(colon) + 1);
        }
        for (wxUniChar c : host) {
            if (!isHostNameChar(c))
                return _("the host name contains a character no host name has");
        }
    }
    if (host.empty())
        return _("no host name in the address");
    if (hasPort && !isPort(port))
        return _("the port is not a number from 0 to 65535");
    return wxString();
}
