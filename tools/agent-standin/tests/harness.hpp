#pragma once
// A stand-in started as a child process on a private socket, and a client
// that talks raw lines to it.

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace standin_test {

using Json = nlohmann::ordered_json;

class Standin {
public:
    // `scenario`: the text of a scenario file; empty for the built-in world.
    explicit Standin(const std::string& scenario = "", const std::vector<std::string>& args = {});
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    const std::string& socket() const { return socket_; }
    // Signals the stand-in and waits for it; gives its exit status.
    int stop(int signal_number);
    // Signals the stand-in and goes on at once.
    void signal(int signal_number);
    // The transcript lines of one kind ("recv", "send", ...), text only.
    std::vector<std::string> transcript(const std::string& what) const;
    std::string transcript_text() const;

private:
    std::string dir_, socket_, log_;
    pid_t pid_ = -1;
};

class Client {
public:
    // Connects, retrying while the stand-in starts; fails the test if it never answers.
    explicit Client(const std::string& socket);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    void send_line(const std::string& line);
    void send(const Json& message);
    // The next line; none at end of stream (or when nothing comes for long).
    std::optional<std::string> read_line();

    Json hello();  // the welcome
    Json subscribe();
    // Sends a request with a fresh id and gives the response's "res"; pushes
    // that arrive before it are kept for next_push.
    Json request(const Json& req);
    std::uint64_t send_request(const Json& req);  // gives the id used
    Json next_response();                         // the whole response message
    Json next_push();                             // the "push" body
    bool at_end();                                // the stand-in closed the connection

private:
    Json next_message();
    int fd_ = -1;
    std::string buffer_;
    std::uint64_t next_id_ = 1;
    std::deque<Json> pushes_;
    bool timed_out_ = false;
};

// A connection attempt without retries, for testing that nothing listens.
bool can_connect(const std::string& socket);

}  // namespace standin_test
