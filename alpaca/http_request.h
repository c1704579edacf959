// A request as Beast parsed it, taken apart into the Router's plain Request
// (http_types.h): target split and decoded, a form body decoded, the
// headers the setup API checks copied.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "http_types.h"

namespace nbalpaca {

// The body is moved out of message.
Request routerRequest(boost::beast::http::request<boost::beast::http::string_body>& message);

}  // namespace nbalpaca
