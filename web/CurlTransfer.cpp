// SPDX-License-Identifier: GPL-3.0-or-later
// Setting up one libcurl transfer and reading what its end means.
#include "web/CurlTransfer.h"
#include "web/AddressCheck.h"

#include "Version.h"

#include <wx/translation.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace {


constexpr const char* kUserAgent = "Belfrost/" BELFROST_VERSION;

CURLcode initCurlOnce()
{
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

// Percent-encodes the bytes after the host that are not ASCII, as a browser would; the host
// itself is left to libcurl, which handles international domain names.
std::string encodeNonAscii(const std::string& utf8)
{
    static const char hex[] = "0123456789ABCDEF";
    const std::size_t schemeEnd = utf8.find("://") + 3;
    const std::size_t pathStart = std::min(utf8.find_first_of("/?#", schemeEnd), utf8.size());
    std::string out = utf8.substr(0, pathStart);
    for (std::size_t i = pathStart; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
    return out;
}

wxString formatSize(std::size_t bytes)
{
    const std::size_t kib = 1024, mib = 1024 * 1024;
    if (bytes >= mib && bytes % mib == 0)
        // TRANSLATORS: a size, in "page too large (over 5 MiB)"; MiB is 1024 x 1024 bytes.
        return wxString::Format(_("%zu MiB"), bytes / mib);
    if (bytes >= kib && bytes % kib == 0)
        // TRANSLATORS: a size, in "page too large (over 512 KiB)"; KiB is 1024 bytes.
        return wxString::Format(_("%zu KiB"), bytes / kib);
    // TRANSLATORS: a size, in "page too large (over 1000 bytes)".
    return wxString::Format(wxPLURAL("%zu bytes", "%zu bytes", static_cast<unsigned>(bytes)), bytes);
}

// Sees the bytes after gzip/deflate decoding, so a small compressed answer cannot inflate past the cap.
std::size_t onBodyBytes(char* data, std::size_t size, std::size_t count, void* userData)
{
    auto* download = static_cast<CurlTransfer::Download*>(userData);
    const std::size_t n = size * count;
    if (n > download->cap - download->body.size()) {
        download->overCap = true;
        return 0; // makes libcurl stop with CURLE_WRITE_ERROR
    }
    download->body.append(data, n);
    return n;
}

// Failures that say nothing about the page itself: the network, the name service or the server
// may be back a few seconds later. A refused certificate, a bad address or a page over the cap is
// the same on every try.
bool isTransient(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

// Why a page could not be fetched: it is larger than the limit.
wxString tooLarge(const FetchLimits& limits)
{
    // TRANSLATORS: why a page could not be fetched; %s is the largest size taken, e.g. "5 MiB".
    return wxString::Format(_("page too large (over %s)"), formatSize(limits.maxBodyBytes));
}

// Why a page could not be fetched, in a few words.
wxString describeFailure(CURL* handle, CURLcode code, const CurlTransfer::Download& download, const FetchLimits& limits)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connectMicroseconds = 0;
        curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectMicroseconds);
        if (connectMicroseconds == 0) {
            const long limit = std::min(limits.connectTimeoutSeconds, limits.transferTimeoutSeconds);
            // TRANSLATORS: why a page could not be fetched; %ld is a number of seconds.
            return wxString::Format(_("could not connect within %ld s"), limit);
        }
        // TRANSLATORS: why a page could not be fetched; %ld is a number of seconds.
        return wxString::Format(_("timed out after %ld s"), limits.transferTimeoutSeconds);
    }
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
        if (osError == ECONNREFUSED)
            return _("connection refused");
        if (osError == EHOSTUNREACH)
            return _("host unreachable");
        if (osError == ENETUNREACH)
            return _("network unreachable");
        return _("could not connect");
    }
    case CURLE_COULDNT_RESOLVE_HOST:
        return _("could not resolve host");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return _("could not resolve proxy");
    case CURLE_PEER_FAILED_VERIFICATION:
        return _("certificate not trusted");
    case CURLE_SSL_CONNECT_ERROR:
        return _("secure connection failed");
    case CURLE_SSL_CACERT_BADFILE:
        return _("could not read the trusted certificates");
    case CURLE_TOO_MANY_REDIRECTS:
        return _("too many redirects");
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Addresses are checked before the transfer, so only a redirect can lead here.
        return _("redirected to an address that is not http:// or https://");
    case CURLE_FILESIZE_EXCEEDED:
        return tooLarge(limits);
    case CURLE_WRITE_ERROR:
        if (download.overCap)
            return tooLarge(limits);
        break;
    case CURLE_GOT_NOTHING:
        return _("no answer from the server");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        if (download.headersTooLarge)
            return _("the server's headers are too large");
        return _("connection lost");
    case CURLE_PARTIAL_FILE:
        return _("page cut short");
    case CURLE_BAD_CONTENT_ENCODING:
        return _("page could not be decompressed");
    default:
        break;
    }
    return wxString::FromUTF8(curl_easy_strerror(code));
}

} // namespace

bool CurlTransfer::libraryReady()
{
    return initCurlOnce() == CURLE_OK;
}

FetchLimits CurlTransfer::sensible(FetchLimits limits)
{
    // libcurl reads a zero timeout as "wait forever"; at alarm time nothing may wait forever.
    const FetchLimits defaults;
    if (limits.connectTimeoutSeconds <= 0)
        limits.connectTimeoutSeconds = defaults.connectTimeoutSeconds;
    if (limits.transferTimeoutSeconds <= 0)
        limits.transferTimeoutSeconds = defaults.transferTimeoutSeconds;
    if (limits.maxBodyBytes == 0)
        limits.maxBodyBytes = defaults.maxBodyBytes;
    if (limits.maxRedirects < 0)
        limits.maxRedirects = defaults.maxRedirects;
    return limits;
}

CurlTransfer::CurlTransfer(const wxString& url, const FetchLimits& limits, const std::string& extraCaFile)
    : m_limits(sensible(limits)), m_caFile(extraCaFile)
{
    m_result.failureReason =
        url.length() > fetch_limits::kMaxAddressLength ? _("address too long") : addressProblem(url);
    if (!m_result.failureReason.empty())
        return;
    m_address = encodeNonAscii(std::string(url.utf8_str()));
    if (initCurlOnce() != CURLE_OK) {
        m_result.failureReason = _("could not start the network library");
        return;
    }
    m_handle.reset(curl_easy_init());
    if (!m_handle) {
        m_result.failureReason = _("could not start the network library");
        return;
    }
    CURL* handle = m_handle.get();
    m_download.cap = m_limits.maxBodyBytes;

    curl_easy_setopt(handle, CURLOPT_URL, m_address.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, m_limits.maxRedirects);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, m_limits.connectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, m_limits.transferTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_caFile.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, m_caFile.c_str());
        // Otherwise the system's certificate directory would still be trusted alongside the file.
        curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    // Cookies live only for this transfer; some sites set one and redirect, and loop without it.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_limits.maxBodyBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBodyBytes);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &m_download);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, m_error);
}

FetchResult CurlTransfer::finish(CURLcode code)
{
    FetchResult result;
    CURL* handle = m_handle.get();
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.httpStatus);
    char* contentType = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        result.contentType = contentType;
    char* effectiveUrl = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK && effectiveUrl)
        result.effectiveUrl = effectiveUrl;
    result.body = std::move(m_download.body);
    // A header over libcurl's limits is the same on every try ("Rejected ... header", "Too large
    // response headers", or running out of its header buffer).
    m_download.headersTooLarge =
        code == CURLE_OUT_OF_MEMORY || std::strstr(m_error, "header") != nullptr || std::strstr(m_error, "Header");

    const bool capHit = code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && m_download.overCap);
    if (result.httpStatus >= 400 && (code == CURLE_OK || capHit)) {
        // An error page's status says more than its size does.
        result.failureReason = wxString::Format("HTTP %ld", result.httpStatus);
        result.transient = result.httpStatus >= 500 && result.httpStatus <= 599;
    } else if (code == CURLE_OUT_OF_MEMORY && m_download.headersTooLarge) {
        result.failureReason = _("the server's headers are too large");
    } else if (code != CURLE_OK) {
        result.failureReason = describeFailure(handle, code, m_download, m_limits);
        result.transient = isTransient(code) && !m_download.headersTooLarge;
    } else {
        result.ok = true;
    }
    return result;
}
