// Splits configuration text into words, one statement per logical line.
#include <algorithm>

#include "uci/format.h"

namespace uci {

namespace {

// Reads the text once from start to end and hands over a statement, its words with their
// positions, each time a line that holds words ends. run() skips blanks, comments and joined lines
// and calls word() at anything else; word() glues plain, quoted and escaped parts into one string,
// and finish() passes the statement to the callback and empties it. The methods share pos_, line_
// and line_start_: code that steps over a line feed must keep the line fields in step, through
// newline() or count_lines(), or reported positions go wrong.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Characters that end or change a run of plain word characters.
bool is_special(char c) {
  return c == '\n' || is_blank(c) || c == '#' || c == '\'' || c == '"' || c == '\\';
}

class Tokenizer {
 public:
  Tokenizer(const std::string &text, ParseError &err) : text_(text), err_(err) {}

  bool run(const std::function<bool(const Statement &)> &each) {
    const size_t n = text_.size();
    while (pos_ < n) {
      char c = text_[pos_];
      if (c == '\n') {
        newline(pos_ + 1);
        if (!finish(each)) return false;
        continue;
      }
      if (is_blank(c)) {
        ++pos_;
        continue;
      }
      if (c == '#') {
        size_t end = text_.find('\n', pos_);
        pos_ = end == std::string::npos ? n : end;
        continue;
      }
      if (c == '\\' && pos_ + 1 < n && text_[pos_ + 1] == '\n') {  // continuation between words
        newline(pos_ + 2);
        continue;
      }
      if (!word()) return false;
    }
    return finish(each);
  }

 private:
  int byte() const { return static_cast<int>(pos_ - line_start_) + 1; }

  // Moves to `next`, the position after a line feed.
  void newline(size_t next) {
    pos_ = next;
    ++line_;
    line_start_ = next;
  }

  bool finish(const std::function<bool(const Statement &)> &each) {
    bool ok = current_.words.empty() || each(current_);
    current_.words.clear();  // keeps the capacity: no allocation per line
    current_.positions.clear();
    return ok;
  }

  bool fail(int line, int byte, const char *reason) {
    err_.line = line;
    err_.byte = byte;
    err_.reason = reason;
    return false;
  }

  // One word: parts run together until a blank, a line end or a comment.
  bool word() {
    if (current_.words.empty()) current_.line = line_;
    current_.positions.push_back(WordPosition{line_, byte()});
    std::string w;
    const size_t n = text_.size();
    while (pos_ < n) {
      char c = text_[pos_];
      if (c == '\n' || is_blank(c) || c == '#') break;
      if (c == '\'') {
        if (!single_quoted(w)) return false;
      } else if (c == '"') {
        if (!double_quoted(w)) return false;
      } else if (c == '\\') {
        if (++pos_ >= n) break;
        if (text_[pos_] == '\n')
          newline(pos_ + 1);  // backslash-newline joins the lines
        else
          w += text_[pos_++];
      } else {
        size_t end = pos_;
        while (end < n && !is_special(text_[end])) ++end;
        w.append(text_, pos_, end - pos_);
        pos_ = end;
      }
    }
    current_.words.push_back(std::move(w));
    return true;
  }

  // Everything up to the next single quote is literal, line feeds too.
  bool single_quoted(std::string &w) {
    int line = line_, at = byte();
    size_t close = text_.find('\'', pos_ + 1);
    if (close == std::string::npos) return fail(line, at, "unterminated '");
    w.append(text_, pos_ + 1, close - pos_ - 1);
    count_lines(pos_ + 1, close);
    pos_ = close + 1;
    return true;
  }

  // Backslash escapes the next character; backslash-newline joins lines.
  bool double_quoted(std::string &w) {
    int line = line_, at = byte();
    const size_t n = text_.size();
    ++pos_;
    while (pos_ < n) {
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\' && pos_ + 1 < n) {
        char next = text_[pos_ + 1];
        if (next == '\n') {
          newline(pos_ + 2);
        } else {
          w += next;
          pos_ += 2;
        }
        continue;
      }
      w += c;
      if (c == '\n')
        newline(pos_ + 1);
      else
        ++pos_;
    }
    return fail(line, at, "unterminated \"");
  }

  // Keeps the line count right across a quoted part holding line feeds.
  void count_lines(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (text_[i] == '\n') {
        ++line_;
        line_start_ = i + 1;
      }
  }

  const std::string &text_;
  ParseError &err_;
  size_t pos_ = 0;
  int line_ = 1;
  size_t line_start_ = 0;
  Statement current_;
};

}  // namespace

bool tokenize_each(const std::string &text, const std::function<bool(const Statement &)> &each,
                   ParseError &err) {
  return Tokenizer(text, err).run(each);
}

bool tokenize(const std::string &text, std::vector<Statement> &out, ParseError &err) {
  return tokenize_each(
      text,
      [&](const Statement &st) {
        out.push_back(st);
        return true;
      },
      err);
}

}  // namespace uci
