/*
 * Copies what the router needs out of a parsed HTTP message; absent headers become empty strings.
 */
#include "http_request.h"

#include <boost/beast/http/field.hpp>

#include "url_decoding.h"

namespace nbalpaca {

namespace http = boost::beast::http;

Request routerRequest(http::request<http::string_body>& message) {
    Request request;
    request.method = std::string(message.method_string());
    splitTarget(message.target(), request.path, request.query);
    request.contentType = std::string(message[http::field::content_type]);
    // Compares only the 33 characters of the media type, so a parameter such as "; charset=utf-8"
    // may follow.
    if (request.contentType.compare(0, 33, "application/x-www-form-urlencoded") == 0)
        parseFormText(message.body(), request.form);
    // Moved only after the form is parsed, which still reads the body from message.
    request.body = std::move(message.body());
    request.host = std::string(message[http::field::host]);
    request.origin = std::string(message[http::field::origin]);
    request.requestedWith = std::string(message["X-Requested-With"]);
    return request;
}

}  // namespace nbalpaca
