// Splits configuration text into words, one statement per logical line.
#include "uci/format.h"

namespace uci {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

class Scanner {
public:
    explicit Scanner(const std::string& text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    char peek(size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    char take() {
        char c = text_[pos_++];
        if (c == '\n') {
            ++line_;
            line_start_ = pos_;
        }
        return c;
    }
    int line() const { return line_; }
    int byte() const { return static_cast<int>(pos_ - line_start_) + 1; }

private:
    const std::string& text_;
    size_t pos_ = 0;
    int line_ = 1;
    size_t line_start_ = 0;
};

void fail(ParseError& err, int line, int byte, const char* reason) {
    err.line = line;
    err.byte = byte;
    err.reason = reason;
}

// Reads a single-quoted part; the opening quote is already taken.
bool read_single(Scanner& s, std::string& word, ParseError& err, int line, int byte) {
    while (!s.at_end()) {
        char c = s.take();
        if (c == '\'') return true;
        word += c;
    }
    fail(err, line, byte, "unterminated '");
    return false;
}

// Reads a double-quoted part; the opening quote is already taken.
bool read_double(Scanner& s, std::string& word, ParseError& err, int line, int byte) {
    while (!s.at_end()) {
        char c = s.take();
        if (c == '"') return true;
        if (c == '\\' && !s.at_end()) {
            char next = s.take();
            if (next != '\n') word += next;  // backslash-newline joins lines
            continue;
        }
        word += c;
    }
    fail(err, line, byte, "unterminated \"");
    return false;
}

}  // namespace

bool tokenize(const std::string& text, std::vector<Statement>& out, ParseError& err) {
    Scanner s(text);
    Statement current;
    auto finish_statement = [&]() {
        if (!current.words.empty()) out.push_back(std::move(current));
        current = Statement();
    };

    while (!s.at_end()) {
        char c = s.peek();
        if (c == '\n') {
            s.take();
            finish_statement();
            continue;
        }
        if (is_blank(c)) {
            s.take();
            continue;
        }
        if (c == '#') {
            while (!s.at_end() && s.peek() != '\n') s.take();
            continue;
        }
        if (c == '\\' && s.peek(1) == '\n') {  // continuation between words
            s.take();
            s.take();
            continue;
        }
        // One word: parts run together until a blank, a line end or a comment.
        if (current.words.empty()) current.line = s.line();
        current.positions.push_back(WordPosition{s.line(), s.byte()});
        std::string word;
        while (!s.at_end()) {
            c = s.peek();
            if (c == '\n' || is_blank(c) || c == '#') break;
            int line = s.line(), byte = s.byte();
            s.take();
            if (c == '\'') {
                if (!read_single(s, word, err, line, byte)) return false;
            } else if (c == '"') {
                if (!read_double(s, word, err, line, byte)) return false;
            } else if (c == '\\') {
                if (s.at_end()) break;
                char next = s.take();
                if (next != '\n') word += next;
            } else {
                word += c;
            }
        }
        current.words.push_back(std::move(word));
    }
    finish_statement();
    return true;
}

}  // namespace uci
