/*
 * Performs one blocking GET with a fresh libcurl handle and collects the body in memory through a
 * write callback. A failed transfer throws, whereas an HTTP error status such as 404 comes back as
 * a normal response for the caller to check.
 */
#include "kjson/download_file.h"

#include <curl/curl.h>

#include <memory>

#include "core/exception.h"

namespace {

// libcurl's process-wide set-up, once, before the first handle.
void EnsureCurlGlobal() {
    // The static is initialised once even with several threads calling, and its result is kept, so
    // a failed set-up makes each later call throw too.
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) throw Exception(curl_easy_strerror(init));
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    // libcurl takes any other count than the bytes it delivered as a write error and ends the
    // transfer.
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

THttpResponse HttpGet(const std::string& url) {
    EnsureCurlGlobal();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw Exception("Cannot create an HTTP client");
    THttpResponse response;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects have a protocol list of their own, which keeps a followed address to HTTP and
    // HTTPS as well.
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.Body);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(curl.get());
    // The buffer holds the more detailed message; it stays empty when libcurl wrote none, and the
    // general text for the code is used.
    if (rc != CURLE_OK) throw Exception(error[0] ? error : curl_easy_strerror(rc));
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.Status);
    return response;
}
