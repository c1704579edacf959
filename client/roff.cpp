/*
 * Escapes text character by character so that roff prints it literally.
 */
#include "roff.h"

namespace nbclient {

std::string roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        // "\&" has no width but keeps ".B" at a line start from being read as a request.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

}  // namespace nbclient
