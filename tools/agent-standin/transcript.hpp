#pragma once
// The log of every line the stand-in receives and sends, for tests to read.

#include <cstdio>
#include <string>
#include <string_view>

namespace standin {

// One line per entry: UTC time with microseconds, the session ("#3", or "-"
// for the stand-in itself), what happened (recv, send, open, close, note)
// and the text.
class Transcript {
public:
    Transcript() = default;
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;
    ~Transcript();

    // "-" writes to standard error; an empty path writes nowhere.
    bool open(const std::string& path);
    void write(int session, std::string_view what, std::string_view text);

private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
};

}  // namespace standin
