/*
 * Splits a line in one pass, gathering characters in word and pushing it at a blank or at the end.
 * Quoted and unquoted pieces that touch join up, so a"b c"d is the single word "ab cd".
 */
#include "tokenize.h"

namespace cli {

bool splitLine(const std::string& line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::string word;
    // Kept apart from word being empty, so that '' still yields an empty word.
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            // Reached only between words; in a#b the # is an ordinary character.
            break;
        } else if (c == '\\') {
            if (++i == line.size()) {
                error = "a backslash ends the line";
                return false;
            }
            word += line[i];
            inWord = true;
        } else if (c == '\'' || c == '"') {
            const char quote = c;
            inWord = true;
            for (++i;; ++i) {
                if (i == line.size()) {
                    error = std::string("a ") + quote + " is not closed";
                    return false;
                }
                if (line[i] == quote) break;
                // Before any other character the backslash stays: "a\n" keeps both the backslash
                // and the n.
                if (quote == '"' && line[i] == '\\' && i + 1 < line.size() &&
                    (line[i + 1] == '"' || line[i + 1] == '\\'))
                    ++i;
                word += line[i];
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return true;
}

}  // namespace cli
