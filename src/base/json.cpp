/*
 * Tracks bracket depth and whether the scan is inside a string, so that parseJson can refuse deep
 * nesting before it builds any value.
 */
#include "base/json.h"

#include <string>

void checkJsonDepth(const QByteArray& utf8, int limit) {
    const char* const begin = utf8.constData();
    const char* const end = begin + utf8.size();
    int depth = 0;
    bool inString = false;
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string; a text that
                // ends in a backslash ends the scan.
                if (++p == end) break;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                // With a limit of 2, "[[[" throws at the third bracket and reports byte 3, counted
                // from 1.
                if (++depth > limit)
                    throw Json::parse_error::create(
                        101, std::size_t(p - begin) + 1,
                        "the JSON text nests arrays and objects deeper than " + std::to_string(limit) + " levels",
                        nullptr);
                break;
            case ']':
            case '}':
                // Kinds are not matched here; unbalanced brackets are left to the parser.
                --depth;
                break;
            default:
                break;
        }
    }
}
