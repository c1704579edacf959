// A request and its answer as the server's own layers see them: plain data,
// no sockets, so that routing and parameter handling can be driven by a test
// or a fuzzer without an HTTP library in between.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nbalpaca {

// Decoded name/value pairs, repeated names kept (an HTTP library's form).
using Params = std::multimap<std::string, std::string>;

struct Request {
    std::string method;  // "GET", "PUT", ...
    std::string path;    // decoded, without the query
    Params query;        // from the URL
    Params form;         // from a form-encoded body
    std::string body;    // as sent (the setup page's JSON)
    std::string contentType;
    // The headers the setup API checks; empty when absent.
    std::string host;
    std::string origin;
    std::string requestedWith;  // X-Requested-With
};

struct Answer {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    // Instead of body: a file held in memory for the server's life, sent
    // without a copy per answer.
    std::shared_ptr<const std::string> sharedBody;
    std::vector<std::pair<std::string, std::string>> headers;
};

inline Answer textAnswer(int status, std::string text) {
    Answer answer;
    answer.status = status;
    answer.body = std::move(text);
    return answer;
}

}  // namespace nbalpaca
