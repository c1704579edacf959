#include "confirm.h"

#include <cctype>
#include <iostream>

namespace cli {

bool confirm(const Session& session, const std::string& question) {
    if (session.options.yes) return true;
    std::fprintf(session.err, "%s [y/N] ", question.c_str());
    std::fflush(session.err);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        std::fputs("\n", session.err);
        return false;
    }
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return answer == "y" || answer == "yes";
}

}  // namespace cli
