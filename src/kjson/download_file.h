// A plain HTTP(S) GET into memory, through libcurl.
#pragma once

#include <string>

struct THttpResponse {
    long Status = 0;   // the HTTP status code
    std::string Body;  // the response body, byte for byte
};

// Fetches url; raises Exception with libcurl's message when the request itself fails (no
// connection, bad address, time-out).
THttpResponse HttpGet(const std::string& url);
