#include "platform/command_line.h"

namespace tessal::platform {

namespace {

bool is_blank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v';
}

}  // namespace

std::u16string quote_argument(std::u16string_view argument) {
    bool needs_quotes = argument.empty();
    for (char16_t c : argument) {
        if (is_blank(c) || c == u'"') {
            needs_quotes = true;
            break;
        }
    }
    if (!needs_quotes) {
        return std::u16string(argument);
    }
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Each backslash before a quote is doubled, then the quote escaped.
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');  // so the closing quote stays a quote
    out += u'"';
    return out;
}

std::u16string join_command_line(const std::vector<std::u16string>& arguments) {
    std::u16string out;
    for (const auto& argument : arguments) {
        if (!out.empty()) {
            out += u' ';
        }
        out += quote_argument(argument);
    }
    return out;
}

std::vector<std::u16string> split_command_line(std::u16string_view line) {
    std::vector<std::u16string> out;
    std::size_t i = 0;
    const std::size_t n = line.size();

    // Argument 0, the program name: no escapes.
    std::u16string first;
    if (i < n && line[i] == u'"') {
        ++i;
        while (i < n && line[i] != u'"') {
            first += line[i++];
        }
        if (i < n) {
            ++i;
        }
    } else {
        while (i < n && !is_blank(line[i])) {
            first += line[i++];
        }
    }
    out.push_back(first);

    while (true) {
        while (i < n && is_blank(line[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        std::u16string arg;
        bool quoted = false;
        while (i < n && (quoted || !is_blank(line[i]))) {
            if (line[i] == u'\\') {
                std::size_t backslashes = 0;
                while (i < n && line[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < n && line[i] == u'"') {
                    arg.append(backslashes / 2, u'\\');
                    if (backslashes % 2 == 1) {
                        arg += u'"';
                        ++i;
                    }
                } else {
                    arg.append(backslashes, u'\\');
                }
                continue;
            }
            if (line[i] == u'"') {
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    arg += u'"';  // a doubled quote inside quotes is one literal quote
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += line[i++];
        }
        out.push_back(arg);
    }
    return out;
}

}  // namespace tessal::platform
