/*
 * Asks for consent before a command goes on, taking everything but a clear yes as a no.
 */
#include "confirm.h"

#include <cctype>

#include "line_reader.h"

namespace cli {

bool confirm(const Session& session, const std::string& question) {
    if (session.options.yes) return true;
    std::fprintf(session.err, "%s [y/N] ", question.c_str());
    std::fflush(session.err);
    std::string answer;
    constexpr std::size_t kLongestAnswer = 64;
    // Any status but Line, such as end of input, refuses; the line feed closes the unanswered
    // prompt's line.
    if (readLine(stdin, answer, kLongestAnswer) != LineStatus::Line) {
        std::fputs("\n", session.err);
        return false;
    }
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return answer == "y" || answer == "yes";
}

}  // namespace cli
