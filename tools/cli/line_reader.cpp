/*
 * Reads one line byte by byte, and reads an overlong one to its end so that the next call starts
 * on a fresh line.
 */
#include "line_reader.h"

namespace cli {

LineStatus readLine(std::FILE* in, std::string& line, std::size_t limit) {
    line.clear();
    bool readAny = false;
    bool tooLong = false;
    for (;;) {
        const int c = std::getc(in);
        if (c == EOF) {
            if (std::ferror(in)) return LineStatus::Error;
            if (!readAny) return LineStatus::End;
            break;
        }
        readAny = true;
        if (c == '\n') break;
        // A line of exactly limit bytes still passes; one byte more drops it.
        if (line.size() == limit) {
            tooLong = true;
            line.clear();
        }
        if (!tooLong) line += static_cast<char>(c);
    }
    return tooLong ? LineStatus::TooLong : LineStatus::Line;
}

}  // namespace cli
