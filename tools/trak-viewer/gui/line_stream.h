// An output stream that hands each complete line to a function: the broker and the record sinks
// write their notices to it, and the window shows them.
#pragma once

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

class TLineBuffer : public std::streambuf {
  public:
    explicit TLineBuffer(std::function<void(const std::string&)> onLine) : FOnLine(std::move(onLine)) {}

  protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) Put(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i) Put(s[i]);
        return n;
    }

  private:
    void Put(char c) {
        if (c != '\n') {
            FLine += c;
            return;
        }
        if (FOnLine) FOnLine(FLine);
        FLine.clear();
    }

    std::function<void(const std::string&)> FOnLine;
    std::string FLine;  // the line not yet ended
};

// The stream over a TLineBuffer.
class TLineStream : public std::ostream {
  public:
    explicit TLineStream(std::function<void(const std::string&)> onLine)
        : std::ostream(nullptr), FBuffer(std::move(onLine)) {
        rdbuf(&FBuffer);
    }

  private:
    TLineBuffer FBuffer;
};
